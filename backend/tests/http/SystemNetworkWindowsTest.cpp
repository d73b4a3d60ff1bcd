// The client follows the proxy of the user's Internet settings, as Windows' own settings page
// writes them, where no proxy variable says otherwise.

#include <http/Client.h>

#include "TestServer.h"

#include <support/ScopedVariable.h>

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace marl::http {
namespace {

constexpr wchar_t SETTINGS_KEY[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// A value of the user's Internet settings for one test, put back as it was afterwards.
class SavedValue {
public:
    SavedValue(HKEY key, std::wstring name)
        : m_key(key)
        , m_name(std::move(name))
    {
        DWORD size = 0;
        if (RegQueryValueExW(m_key, m_name.c_str(), nullptr, &m_type, nullptr, &size) == ERROR_SUCCESS) {
            m_data.emplace(size);
            RegQueryValueExW(m_key, m_name.c_str(), nullptr, &m_type, m_data->data(), &size);
        }
    }
    ~SavedValue()
    {
        if (m_data)
            RegSetValueExW(
                m_key, m_name.c_str(), 0, m_type, m_data->data(), static_cast<DWORD>(m_data->size()));
        else
            RegDeleteValueW(m_key, m_name.c_str());
    }
    SavedValue(SavedValue const&) = delete;
    SavedValue& operator=(SavedValue const&) = delete;

private:
    HKEY m_key;
    std::wstring m_name;
    DWORD m_type { 0 };
    std::optional<std::vector<BYTE>> m_data;
};

class OpenKey {
public:
    explicit OpenKey(std::wstring const& path)
    {
        m_status = RegCreateKeyExW(
            HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &m_key, nullptr);
    }
    ~OpenKey()
    {
        if (m_key)
            RegCloseKey(m_key);
    }
    OpenKey(OpenKey const&) = delete;
    OpenKey& operator=(OpenKey const&) = delete;
    HKEY get() const { return m_key; }
    LSTATUS status() const { return m_status; }

private:
    HKEY m_key { nullptr };
    LSTATUS m_status { ERROR_SUCCESS };
};

void append_dword(std::vector<BYTE>& blob, DWORD value)
{
    BYTE bytes[4];
    std::memcpy(bytes, &value, 4);
    blob.insert(blob.end(), bytes, bytes + 4);
}

void append_text(std::vector<BYTE>& blob, std::string const& text)
{
    append_dword(blob, static_cast<DWORD>(text.size()));
    blob.insert(blob.end(), text.begin(), text.end());
}

// A manual proxy in the user's settings, both in the connection's settings record and in the
// values beside it, which Windows keeps alike.
class ManualProxy {
public:
    ManualProxy(std::string const& proxy, std::string const& bypass)
    {
        if (m_settings.status() != ERROR_SUCCESS || m_connections.status() != ERROR_SUCCESS)
            return;
        // Version, a change counter, flags (direct, then the manual proxy), the proxy, the bypass
        // list, the PAC address, and the detection's data, empty.
        std::vector<BYTE> blob;
        append_dword(blob, 0x46);
        append_dword(blob, 1);
        append_dword(blob, 0x1 | 0x2);
        append_text(blob, proxy);
        append_text(blob, bypass);
        append_text(blob, "");
        for (int i = 0; i < 8; ++i)
            append_dword(blob, 0);
        RegSetValueExW(m_connections.get(), L"DefaultConnectionSettings", 0, REG_BINARY, blob.data(),
            static_cast<DWORD>(blob.size()));
        DWORD enable = 1;
        RegSetValueExW(m_settings.get(), L"ProxyEnable", 0, REG_DWORD, reinterpret_cast<BYTE const*>(&enable),
            sizeof enable);
        set_text(L"ProxyServer", proxy);
        set_text(L"ProxyOverride", bypass);
        m_ready = true;
    }
    bool ready() const { return m_ready; }

private:
    void set_text(wchar_t const* name, std::string const& text)
    {
        std::wstring wide(text.begin(), text.end());
        RegSetValueExW(m_settings.get(), name, 0, REG_SZ, reinterpret_cast<BYTE const*>(wide.c_str()),
            static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
    }

    OpenKey m_settings { SETTINGS_KEY };
    OpenKey m_connections { std::wstring(SETTINGS_KEY) + L"\\Connections" };
    SavedValue m_record { m_connections.get(), L"DefaultConnectionSettings" };
    SavedValue m_enable { m_settings.get(), L"ProxyEnable" };
    SavedValue m_server { m_settings.get(), L"ProxyServer" };
    SavedValue m_override { m_settings.get(), L"ProxyOverride" };
    bool m_ready { false };
};

std::vector<std::string> targets_seen(test::TestServer const& server)
{
    std::vector<std::string> targets;
    for (auto const& request : server.requests())
        targets.push_back(request.target);
    return targets;
}

// The test server stands in for the proxy. Only plain http to hosts that are not this machine's
// goes to it, so that other suites' requests to 127.0.0.1 meanwhile are not sent there.
TEST(SystemNetworkWindows, TheUsersManualProxyCarriesRequestsNoVariableNames)
{
    test::TestServer proxy;
    ManualProxy setting(
        "http=127.0.0.1:" + std::to_string(proxy.port()), "127.0.0.1;localhost;[::1];*.bypassed.invalid");
    ASSERT_TRUE(setting.ready());
    auto client = MUST(Client::create({ .user_agent = "Marl/test" }));
    for (auto variable : { "http_proxy", "https_proxy", "all_proxy" })
        testing::set_variable(variable, std::nullopt);

    struct Case {
        char const* name;
        std::string url;
        std::optional<std::string> variable;
        bool through_proxy;
    };
    Case const cases[] = {
        { "a host the settings send through the proxy", "http://marl-proxy.invalid/ok", std::nullopt, true },
        { "a host on the bypass list", "http://files.bypassed.invalid/ok", std::nullopt, false },
        { "a proxy variable wins", "http://marl-proxy.invalid/variable",
            "http://127.0.0.1:" + std::to_string(test::closed_port()), false },
        { "this machine", proxy.url("/ok"), std::nullopt, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        testing::ScopedVariable variable("http_proxy", c.variable);
        auto before = targets_seen(proxy).size();
        (void)client.get(c.url);
        auto targets = targets_seen(proxy);
        std::vector<std::string> new_targets(
            targets.begin() + static_cast<std::ptrdiff_t>(before), targets.end());
        if (c.through_proxy)
            EXPECT_EQ(new_targets, std::vector<std::string> { c.url });
        else if (c.url.starts_with(proxy.origin()))
            EXPECT_EQ(new_targets, std::vector<std::string> { "/ok" });
        else
            EXPECT_TRUE(new_targets.empty()) << ::testing::PrintToString(new_targets);
    }
}

}
}
