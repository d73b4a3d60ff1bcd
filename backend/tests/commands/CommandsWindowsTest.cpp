// What the commands do on Windows only: detection takes PATH afresh from the registry, where
// set-up programs put their folders; output in the console's code page is read as such.

#include "CommandTestSupport.h"

#include <platform/Files.h>

#include <windows.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace marl::test {
namespace {

// The user's `Path` in HKCU\Environment for one test, put back as it was afterwards.
class UserPathValue {
public:
    UserPathValue()
    {
        m_status = RegCreateKeyExW(
            HKEY_CURRENT_USER, L"Environment", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &m_key, nullptr);
        if (m_status != ERROR_SUCCESS)
            return;
        DWORD type = 0;
        DWORD size = 0;
        if (RegQueryValueExW(m_key, L"Path", nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
            std::vector<BYTE> data(size);
            RegQueryValueExW(m_key, L"Path", nullptr, &type, data.data(), &size);
            m_old = Saved { type, std::move(data) };
        }
    }
    ~UserPathValue()
    {
        if (!m_key)
            return;
        if (m_old)
            RegSetValueExW(
                m_key, L"Path", 0, m_old->type, m_old->data.data(), static_cast<DWORD>(m_old->data.size()));
        else
            RegDeleteValueW(m_key, L"Path");
        RegCloseKey(m_key);
    }
    UserPathValue(UserPathValue const&) = delete;
    UserPathValue& operator=(UserPathValue const&) = delete;

    LSTATUS status() const { return m_status; }
    LSTATUS set(DWORD type, std::wstring const& value)
    {
        return RegSetValueExW(m_key, L"Path", 0, type, reinterpret_cast<BYTE const*>(value.c_str()),
            static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    }

private:
    struct Saved {
        DWORD type;
        std::vector<BYTE> data;
    };
    HKEY m_key { nullptr };
    LSTATUS m_status { ERROR_SUCCESS };
    std::optional<Saved> m_old;
};

class CommandsWindows : public CommandTest {
protected:
    bool choco_found()
    {
        auto answer = call("detect_managers");
        EXPECT_TRUE(answer.ok) << answer.body;
        auto sources = field_of_each(answer.body, "source");
        auto available = field_of_each(answer.body, "available");
        for (std::size_t i = 0; i < sources.size() && i < available.size(); ++i) {
            if (sources[i] == "choco")
                return available[i] == "true";
        }
        ADD_FAILURE() << "no choco in " << answer.body;
        return false;
    }
};

// As a Chocolatey set-up does: the folder of choco.exe is added to the user's Path (here through a
// variable, as REG_EXPAND_SZ) while we run, and the next detection finds it; our own entries stay
// first.
TEST_F(CommandsWindows, AFolderAddedToTheUsersPathIsSearchedAtTheNextDetection)
{
    UserPathValue user_path;
    ASSERT_EQ(user_path.status(), ERROR_SUCCESS);
    hide_tool("choco");
    auto ours = platform::environment_variable("PATH").value_or("");
    ASSERT_FALSE(choco_found());

    auto later = folder() / "set up later";
    std::filesystem::create_directories(later);
    auto proxies = marl::testing::simulated_managers_path();
    std::filesystem::copy_file(
        platform::path_from_text(proxies.substr(0, proxies.find(';'))) / "choco.exe", later / "choco.exe");
    marl::testing::ScopedVariable variable("MARL_TEST_SET_UP_FOLDER", platform::path_text(later));
    ASSERT_EQ(user_path.set(REG_EXPAND_SZ, L"%MARL_TEST_SET_UP_FOLDER%;%SystemRoot%"), ERROR_SUCCESS);

    EXPECT_TRUE(choco_found());
    auto path = platform::environment_variable("PATH").value_or("");
    EXPECT_TRUE(path.starts_with(ours + ";")) << path;
    EXPECT_TRUE(path.ends_with(";" + platform::path_text(later))) << path;
}
// choco writes in the hidden console's OEM code page; its op-log lines arrive as the text it
// meant, beside lines that are UTF-8 already.
TEST_F(CommandsWindows, OutputInTheConsolesCodePageReachesTheOpLogAsText)
{
    // 0x82 is "é" in the OEM code pages of Western Europe and the Americas.
    auto code_page = GetOEMCP();
    if (code_page != 437 && code_page != 850 && code_page != 858)
        GTEST_SKIP() << "the OEM code page here is " << code_page;
    auto events = m_app->subscribe();
    // "Installing to C:\Users\Jos\x82", then "done ✓" in UTF-8.
    sim_file("control.json",
        R"({"choco":{"install":{"stdout_hex":"496e7374616c6c696e6720746f20433a5c55736572735c4a6f73820a646f6e6520e29c930a"}}})");
    auto answer = call("install", R"({"source":"choco","id":"git","opId":"op-9"})");
    ASSERT_TRUE(answer.ok) << answer.body;
    std::vector<std::string> lines;
    while (auto event = events->pop(std::chrono::milliseconds(0)))
        lines.push_back(event->payload);
    auto has = [&lines](std::string_view text) {
        return std::any_of(lines.begin(), lines.end(),
            [text](std::string const& line) { return line.find(text) != std::string::npos; });
    };
    EXPECT_TRUE(has(R"(Installing to C:\\Users\\José")")) << ::testing::PrintToString(lines);
    EXPECT_TRUE(has(R"("done ✓")")) << ::testing::PrintToString(lines);
}

}
}
