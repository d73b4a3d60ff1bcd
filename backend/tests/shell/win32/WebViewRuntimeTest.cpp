#include <shell/win32/BrowserPage.h>
#include <shell/win32/WebView.h>

#include <platform/KnownFolders.h>

#include <support/TempFolder.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace marl::shell {
namespace {

namespace fs = std::filesystem;

// A library every Windows has, which is not the loader.
fs::path system_library()
{
    auto const* root = std::getenv("SystemRoot");
    return fs::path(root ? root : "C:\\Windows") / L"System32" / L"version.dll";
}

// A loader that is gone (quarantined, say) or is not the one the program was built with is the
// program's own damage: the user is told to reinstall it, not to install a runtime they have.
TEST(WebViewRuntime, AMissingOrUnusableLoaderIsToldApartFromAMissingRuntime)
{
    marl::testing::TempFolder folder("marl-webview-loader");
    struct Case {
        char const* name;
        std::function<void(fs::path const&)> make;
    };
    std::vector<Case> cases {
        { "no loader", [](fs::path const&) {} },
        { "not a program library",
            [](fs::path const& file) { std::ofstream(file, std::ios::binary) << "not a library"; } },
        // A library, but without the loader's functions.
        { "another library", [](fs::path const& file) { fs::copy_file(system_library(), file); } },
    };
    for (auto const& c : cases) {
        auto file = folder / L"WebView2Loader.dll";
        std::error_code ignored;
        fs::remove(file, ignored);
        c.make(file);
        auto found = WebViewRuntime::find(folder.path());
        ASSERT_TRUE(found.is_error()) << c.name;
        EXPECT_EQ(found.error().kind, ErrorKind::Io) << c.name << ": " << found.error().message;
        EXPECT_NE(found.error().message.find("WebView2 loader"), std::string::npos) << found.error().message;
        auto text = unavailable_text(found.error());
        EXPECT_EQ(text, missing_loader_text()) << c.name;
        EXPECT_NE(text.find("Reinstall Marl"), std::string::npos) << c.name;
        EXPECT_EQ(text.find("Install it from"), std::string::npos) << c.name;
    }
}

// The loader the build ships beside the program: here it either finds a runtime or says there is
// none, with the runtime's installer in the text.
TEST(WebViewRuntime, TheShippedLoaderLooksForTheRuntime)
{
    auto suite = platform::program_path();
    ASSERT_FALSE(suite.is_error()) << suite.error().message;
    auto beside_program = (suite->parent_path() / MARL_LOADER_FOLDER_FROM_SUITE).lexically_normal();
    ASSERT_TRUE(fs::exists(beside_program / L"WebView2Loader.dll")) << beside_program.string();
    auto found = WebViewRuntime::find(beside_program);
    if (!found.is_error()) {
        EXPECT_FALSE(found.value()->version().empty());
        return;
    }
    EXPECT_EQ(found.error().kind, ErrorKind::NotFound) << found.error().message;
    auto text = unavailable_text(found.error());
    EXPECT_EQ(text, missing_runtime_text());
    EXPECT_NE(text.find("https://go.microsoft.com/fwlink/p/?LinkId=2124703"), std::string::npos);
}

}
}
