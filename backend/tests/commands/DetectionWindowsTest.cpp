// Detection on Windows takes PATH afresh from the registry, where set-up programs put their folders.

#include "CommandTestSupport.h"

#include <windows.h>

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

class DetectionWindows : public CommandTest {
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
TEST_F(DetectionWindows, AFolderAddedToTheUsersPathIsSearchedAtTheNextDetection)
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

}
}
