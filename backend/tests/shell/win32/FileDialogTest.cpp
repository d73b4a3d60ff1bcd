#include <shell/win32/FileDialog.h>

#include <platform/Utf16.h>

#include "../smoke/DialogProbeWindows.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <objbase.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace marl::shell {
namespace {

std::string utf8(std::wstring const& text)
{
    return platform::to_utf8(std::u16string(text.begin(), text.end())).release_value();
}

struct FileDialogFixture : ::testing::Test {
    FileDialogFixture()
        : ui(UiThread::create().release_value())
    {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        folder = std::filesystem::path(temp) / (L"marl-dialog-" + std::to_wstring(GetCurrentProcessId()));
        std::filesystem::create_directories(folder);
        // Not ASCII, and the extension in capitals: the answer is the same text in UTF-8.
        installer = folder / L"Setup \u00dcber \u00e9t\u00e9.EXE";
        std::ofstream(installer) << "MZ";
        owner = CreateWindowExW(0, L"STATIC", L"owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300,
            nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    }
    ~FileDialogFixture() override
    {
        DestroyWindow(owner);
        ui.close();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        CoUninitialize();
    }

    UiThread ui;
    std::filesystem::path folder;
    std::filesystem::path installer;
    HWND owner { nullptr };
};

// A user types a path and accepts, or cancels, in a dialog that the window owns or, for the page
// in the browser, no window owns: the first answers that path, the second none. An owner-less
// dialog comes to the front by itself.
TEST_F(FileDialogFixture, AnswersThePathChosenOrNoneWhenCancelled)
{
    struct Case {
        char const* name;
        bool owned;
        bool accept;
    };
    std::vector<Case> cases {
        { "owned, a path typed", true, true },
        { "owned, cancelled", true, false },
        { "owner-less, a path typed", false, true },
        { "owner-less, cancelled", false, false },
    };
    for (auto const& c : cases) {
        std::optional<std::wstring> typed;
        if (c.accept)
            typed = installer.wstring();
        probe::DialogFound found;
        std::thread user([&] { found = probe::answer_open_dialog(GetCurrentProcessId(), typed, 60); });
        int calls = 0;
        FileDialogAnswer answer;
        show_open_file_dialog(
            c.owned ? owner : nullptr, { "Installer", { "exe", "msi" } }, ui, [&](FileDialogAnswer chosen) {
                ++calls;
                answer = std::move(chosen);
            });
        user.join();
        ASSERT_NE(found.dialog, nullptr) << c.name << ": no dialog appeared";
        EXPECT_EQ(found.owner, c.owned ? owner : nullptr) << c.name;
        if (!c.owned) {
            EXPECT_TRUE(found.in_front) << c.name;
        }
        EXPECT_EQ(calls, 1) << c.name;
        EXPECT_EQ(answer, c.accept ? std::optional(utf8(installer.wstring())) : std::nullopt) << c.name;
    }
}

}
}
