#include <desktop/Opener.h>

#include <platform/Files.h>
#include <platform/KnownFolders.h>
#include <support/ScopedVariable.h>
#include <support/TempFolder.h>
#include <support/WaitUntil.h>

#include <gtest/gtest.h>

#include <windows.h>

namespace {

// The machine's handler of "tel:" addresses for one test: the recording program beside this one.
class TelephoneHandler {
public:
    TelephoneHandler()
    {
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, KEY.c_str(), 0, KEY_READ, &m_key) == ERROR_SUCCESS) {
            // The machine has a handler of its own: leave it alone.
            RegCloseKey(m_key);
            m_key = nullptr;
            m_status = ERROR_ALREADY_EXISTS;
            return;
        }
        auto program = MUST(marl::platform::program_path()).parent_path() / "record_arguments.exe";
        auto command = L"\"" + program.wstring() + L"\" \"%1\"";
        HKEY command_key = nullptr;
        m_status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, (KEY + L"\\shell\\open\\command").c_str(), 0, nullptr,
            0, KEY_ALL_ACCESS, nullptr, &command_key, nullptr);
        if (m_status != ERROR_SUCCESS)
            return;
        m_created = true;
        RegSetValueExW(command_key, nullptr, 0, REG_SZ, reinterpret_cast<BYTE const*>(command.c_str()),
            static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(command_key);
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, KEY.c_str(), 0, KEY_ALL_ACCESS, &m_key);
        RegSetValueExW(
            m_key, L"URL Protocol", 0, REG_SZ, reinterpret_cast<BYTE const*>(L""), sizeof(wchar_t));
    }
    ~TelephoneHandler()
    {
        if (m_key)
            RegCloseKey(m_key);
        if (m_created)
            RegDeleteTreeW(HKEY_LOCAL_MACHINE, KEY.c_str());
    }
    LSTATUS status() const { return m_status; }

private:
    inline static std::wstring const KEY = L"SOFTWARE\\Classes\\tel";
    HKEY m_key { nullptr };
    LSTATUS m_status { ERROR_SUCCESS };
    bool m_created { false };
};

TEST(OpenerWindows, HandsTheCheckedAddressToItsHandler)
{
    TelephoneHandler handler;
    if (handler.status() == ERROR_ALREADY_EXISTS || handler.status() == ERROR_ACCESS_DENIED)
        GTEST_SKIP() << "the tel: handler of this machine cannot be replaced for the test";
    ASSERT_EQ(handler.status(), ERROR_SUCCESS);
    marl::testing::TempFolder folder;
    auto record = folder / "arguments";
    marl::testing::ScopedVariable variable("MARL_RECORD_FILE", record.string());

    auto opened = marl::desktop::open_address("tel:+49-30-1234 \"x\"");
    ASSERT_FALSE(opened.is_error()) << opened.error().message;
    marl::testing::wait_until([&] { return std::filesystem::exists(record); });
    // One argument, encoded as the URL rules say: the quotes cannot end it early.
    EXPECT_EQ(MUST(marl::platform::read_file(record, 1000)), "tel:+49-30-1234%20%22x%22\n");
}

// With no handler for the scheme the answer is the shell's reason, not a stale last error (that
// ShellExecuteW never sets) and no message box on the desktop.
TEST(OpenerWindows, AnAddressWithoutAHandlerSaysWhy)
{
    HKEY key = nullptr;
    for (auto root : { HKEY_CLASSES_ROOT, HKEY_CURRENT_USER }) {
        auto path = root == HKEY_CLASSES_ROOT ? L"tel" : L"SOFTWARE\\Classes\\tel";
        if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) == ERROR_SUCCESS) {
            RegCloseKey(key);
            GTEST_SKIP() << "this machine has a handler of tel: addresses";
        }
    }
    auto opened = marl::desktop::open_address("tel:+49-30-1234");
    ASSERT_TRUE(opened.is_error());
    auto const& text = opened.error().message;
    EXPECT_TRUE(text.starts_with("failed to open tel:+49-30-1234: ")) << text;
    EXPECT_TRUE(text.ends_with(")")) << text;
    EXPECT_EQ(text.find("(os error 0)"), std::string::npos) << text;
}

}
