/*
 * Checks how a local installer path becomes a command line, and that the source's queries answer
 * without starting a program. A path ending in `.msi` goes to `msiexec` with a switch for the
 * operation, while another path is itself the program and gets no arguments.
 */
#include <sources/LocalSource.h>

#include "SourceTestSupport.h"
#include <support/RunTask.h>

#include <gtest/gtest.h>

namespace marl::sources {
namespace {

using runner::CommandLine;
using test::run_task;

LocalSource const LOCAL {};

TEST(LocalSource, CommandLines)
{
    struct Case {
        std::string_view name;
        std::string path;
        // There is no field for upgrade, because it is expected to equal install: the loop
        // compares both with the same value.
        CommandLine install, uninstall;
    };
    // The ending is judged without regard to case or trailing blanks, U+3000 included, yet the
    // path is handed on exactly as given. `C:\\tool.msi.exe` ends in `.exe` and `msi` has no dot,
    // so both are started themselves.
    Case const cases[] = {
        { "msi in capitals", "C:\\Downloads\\Tool.MSI", { "msiexec", { "/i", "C:\\Downloads\\Tool.MSI" } },
            { "msiexec", { "/x", "C:\\Downloads\\Tool.MSI" } } },
        { "msi then blanks kept", "C:\\Downloads\\tool.msi  \t",
            { "msiexec", { "/i", "C:\\Downloads\\tool.msi  \t" } },
            { "msiexec", { "/x", "C:\\Downloads\\tool.msi  \t" } } },
        { "msi then unicode blank", "tool.msi\u3000", { "msiexec", { "/i", "tool.msi\u3000" } },
            { "msiexec", { "/x", "tool.msi\u3000" } } },
        { "just the extension", ".msi", { "msiexec", { "/i", ".msi" } }, { "msiexec", { "/x", ".msi" } } },
        { "exe started itself", "C:\\Downloads\\setup.exe", { "C:\\Downloads\\setup.exe", {} },
            { "C:\\Downloads\\setup.exe", {} } },
        { "msix", "C:\\Downloads\\app.msix", { "C:\\Downloads\\app.msix", {} },
            { "C:\\Downloads\\app.msix", {} } },
        { "msu", "C:\\Downloads\\kb.msu", { "C:\\Downloads\\kb.msu", {} }, { "C:\\Downloads\\kb.msu", {} } },
        { "msi inside the name", "C:\\tool.msi.exe", { "C:\\tool.msi.exe", {} }, { "C:\\tool.msi.exe", {} } },
        // An id that would be an option to a package manager means nothing special here.
        { "leading dash", "-x.exe", { "-x.exe", {} }, { "-x.exe", {} } },
        { "short", "msi", { "msi", {} }, { "msi", {} } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto install = LOCAL.install_command(c.path);
        auto upgrade = LOCAL.upgrade_command(c.path);
        auto uninstall = LOCAL.uninstall_command(c.path);
        // Covers all three results at once, since each of them is dereferenced below.
        ASSERT_FALSE(install.is_error() || upgrade.is_error() || uninstall.is_error());
        EXPECT_EQ(*install, c.install);
        EXPECT_EQ(*upgrade, c.install);
        EXPECT_EQ(*uninstall, c.uninstall);
    }
}

TEST(LocalSource, WindowsInstallerTestLowerCasesFully)
{
    // U+0130 lower-cases to "i" and a combining dot, so ".MS\u0130" is no ".msi".
    EXPECT_FALSE(is_windows_installer("tool.MS\u0130"));
    // Plain ASCII capitals still match: \"tool.Msi\" lower-cases to \"tool.msi\".
    EXPECT_TRUE(is_windows_installer("tool.Msi"));
}

TEST(LocalSource, AnswersWithoutRunningAnything)
{
    // With no program to be found, a query that tried to start one could not give the successful
    // answers expected below.
    test::EmptyPath nothing;
    EXPECT_EQ(LOCAL.kind(), records::Source::Local);
    EXPECT_EQ(run_task(LOCAL.detect()),
        (records::ManagerStatus { records::Source::Local, true, false, std::nullopt }));
    // There is no catalogue to ask, so the search and both lists succeed with nothing in them
    // instead of failing.
    for (auto const& list :
        { run_task(LOCAL.search("git")), run_task(LOCAL.list_installed()), run_task(LOCAL.list_updates()) }) {
        ASSERT_FALSE(list.is_error());
        EXPECT_TRUE(list->empty());
    }
    auto info = run_task(LOCAL.app_info("C:\\Downloads\\setup.exe"));
    ASSERT_FALSE(info.is_error());
    // The outer result is a success and the optional inside is empty: even a path that looks like
    // an installer has no details.
    EXPECT_FALSE(*info);
}

}
}
