/*
 * Holds Chocolatey and Scoop to the same rules for limiting hits and for reporting a tool that
 * cannot be started. A table gives each manager's source, program and output format, and every
 * test walks it, faking or removing the program before it queries. A further manager read line by
 * line needs only another row.
 */
#include <sources/ChocoSource.h>
#include <sources/ScoopSource.h>

#include "SourceTestSupport.h"
#include <support/RunTask.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>

namespace marl::sources {
namespace {

using test::run_task;

ChocoSource const CHOCO;
ScoopSource const SCOOP;

// What the two managers that are read line by line have in common, one row per manager.
struct Manager {
    std::string_view name;
    // A reference, so the source must outlive the row. The rows bind to the constants above, which
    // last as long as the program.
    PackageSource const& source;
    // The program the source starts.
    std::string tool;
    // The search output before the hits, and one hit line for a name and version.
    std::string header;
    // Prints hit number i in the manager's own format: for 7, choco gives `pkg7|1.7` and scoop
    // gives `pkg7 1.7 main`.
    std::function<std::string(int)> hit;
    // What a hit's publisher must be: the Source column for scoop, and none for choco, whose lines
    // have no such field.
    std::optional<std::string> publisher;
};

std::vector<Manager> managers()
{
    return {
        { "choco", CHOCO, "choco", "", [](int i) { return fmt::format("pkg{}|1.{}\r\n", i, i); },
            std::nullopt },
        { "scoop", SCOOP, "powershell",
            "Results from local buckets...\r\n\r\nName Version Source Binaries\r\n---- ------- ------ "
            "--------\r\n",
            [](int i) { return fmt::format("pkg{} 1.{} main\r\n", i, i); }, "main" },
    };
}

TEST(ManagerSource, SearchKeepsTheFirstSixtyHits)
{
    for (auto const& manager : managers()) {
        SCOPED_TRACE(manager.name);
        test::FakeTool tool(manager.tool);
        std::string output = manager.header;
        // Goes 15 hits past the limit. Counting starts at 0, so the sixtieth and last one kept is
        // `pkg59` with version 1.59.
        for (int i = 0; i < 75; ++i)
            output += manager.hit(i);
        tool.set_output(output);
        auto packages = run_task(manager.source.search("pkg"));
        ASSERT_FALSE(packages.is_error()) << packages.error().message;
        ASSERT_EQ(packages->size(), 60u);
        EXPECT_EQ(packages->front().id, "pkg0");
        EXPECT_EQ(packages->back().id, "pkg59");
        EXPECT_EQ(packages->back().version, "1.59");
        EXPECT_EQ(packages->back().publisher, manager.publisher);
        EXPECT_FALSE(packages->back().installed);
    }
}

TEST(ManagerSource, AMissingToolFailsEveryQueryWithTheRunnerText)
{
    test::EmptyPath nothing;
    for (auto const& manager : managers()) {
        SCOPED_TRACE(manager.name);
        auto const search = run_task(manager.source.search("git"));
        ASSERT_TRUE(search.is_error());
        // The search's message serves as the yardstick: the lists and the details below must fail
        // with exactly the same text.
        auto const& message = search.error().message;
        // Only the beginning is fixed, as the reason after the colon is left to the runner.
        EXPECT_TRUE(message.starts_with("failed to run `" + manager.tool + "`: ")) << message;
        for (auto const& result :
            { run_task(manager.source.list_installed()), run_task(manager.source.list_updates()) }) {
            ASSERT_TRUE(result.is_error());
            EXPECT_EQ(result.error().message, message);
        }
        auto const info = run_task(manager.source.app_info("git"));
        ASSERT_TRUE(info.is_error());
        EXPECT_EQ(info.error().message, message);
    }
}

}
}
