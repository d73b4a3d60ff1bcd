/*
 * Tests the handling of Scoop buckets at two levels: the name check, the output parsers and the
 * needed-bucket lookup are called directly, and the commands built on them run through the
 * CommandTest fixture. Command tests steer the simulated tools with control.json, which has to be
 * written before the call it should affect, and read the call log to see what was started. The
 * lookup tests build bucket folders on disk step by step, so later expectations depend on the
 * files made before them.
 */
#include "CommandTestSupport.h"

#include <commands/OperationCommands.h>
#include <commands/Requests.h>
#include <sources/ScoopBuckets.h>

using marl::test::failed;
using marl::test::ok;
using marl::test::sim_file;
using marl::test::write_file;
using marl::testing::set_variable;

namespace {

TEST(BucketName, AcceptsOnlyPlainWords)
{
    struct Case {
        char const* name;
        bool valid;
    };
    Case const cases[] = {
        { "extras", true },
        { "a.b_c-1", true },
        { "Main2", true },
        { "nerd-fonts", true },
        { "", false },
        { " extras", false },
        { "extras ", false },
        { "my bucket", false },
        { "a;b", false },
        { "it's", false },
        { "a\"b", false },
        { "a/b", false },
        { "caf\xC3\xA9", false },
        // Read as an option, or naming the buckets folder itself or the one above it.
        { "-extras", false },
        { ".hidden", false },
        { ".", false },
        { "..", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(marl::commands::is_valid_bucket_name(c.name), c.valid);
    }
}

class BucketCommands : public marl::test::CommandTest { };

TEST_F(BucketCommands, InvalidNameRunsNothing)
{
    // Both names are refused before any tool starts, which the empty call log below confirms.
    EXPECT_EQ(call("add_scoop_bucket", R"({"name":"..","opId":"op"})"), failed("invalid bucket name"));
    EXPECT_EQ(
        call("remove_scoop_bucket", R"({"name":"-extras","opId":"op"})"), failed("invalid bucket name"));
    EXPECT_TRUE(marl::test::sim_calls().empty());
    // The name "a b" is invalid too, yet the missing opId is what gets reported: the arguments are
    // read in full before the name is checked.
    EXPECT_EQ(call("remove_scoop_bucket", R"({"name":"a b"})"),
        failed("invalid args `opId` for command `remove_scoop_bucket`: command remove_scoop_bucket missing "
               "required "
               "key opId"));
}

TEST(ScoopBucketList, ReadsTheFirstWordOfEachRow)
{
    struct Case {
        char const* name;
        char const* output;
        std::vector<std::string> buckets;
    };
    // The header row is dropped with or without a dashes line under it, and blank lines are
    // skipped. A warning is not recognised as such, so its first word comes back as a bucket. With
    // the byte-order mark left in place, the first name would not equal "main".
    Case const cases[] = {
        { "table",
            "\nName   Source                                   Updated            Manifests\n----   ------   "
            "---------   ---------\nmain   https://example.invalid/main 2024-05-01 10:00:00 1300\r\nextras "
            "https://example.invalid/extras 2024-05-01 10:00:00 2000\n",
            { "main", "extras" } },
        { "no dashes line", "Name Source\nmain x\n\nextras y\n", { "main", "extras" } },
        { "a warning only", "WARN  No bucket found. Please run 'scoop bucket add main'.\n", { "WARN" } },
        { "a byte-order mark before rows without a header", "\xEF\xBB\xBFmain\nextras\n",
            { "main", "extras" } },
        { "empty", "", {} },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(marl::sources::parse_scoop_bucket_list(c.output), c.buckets);
    }
}

TEST(ScoopKnownBuckets, KeepsOneWordLines)
{
    using marl::sources::parse_scoop_known_buckets;
    // Surrounding spaces and the carriage return are trimmed before words are counted, so "
    // extras  \r" stays while "two words" goes. The order of the input is kept, not sorted.
    EXPECT_EQ(parse_scoop_known_buckets("  extras  \r\ntwo words\n\nmain\n"),
        (std::vector<std::string> { "extras", "main" }));
    EXPECT_EQ(parse_scoop_known_buckets("\xEF\xBB\xBFmain\nextras"),
        (std::vector<std::string> { "main", "extras" }));
    EXPECT_EQ(parse_scoop_known_buckets(""), std::vector<std::string> {});
}

TEST_F(BucketCommands, QueriesDropPowerShellsByteOrderMark)
{
    // The answer without a byte-order mark is the baseline that the marked run below has to equal.
    auto const known = call("scoop_known_buckets");
    ASSERT_TRUE(known.ok) << known.body;
    ASSERT_TRUE(known.body.starts_with(R"(["main",)")) << known.body;

    sim_file("control.json", R"({"powershell":{"*":{"bom":true}}})");
    EXPECT_EQ(call("scoop_known_buckets"), known);
    // This replaces the whole control.json, so the "*" entry is gone and the mark has to be asked
    // for again.
    sim_file("control.json", R"({"powershell":{"bucket-list":{"bom":true,"stdout":"main\nextras\n"}}})");
    EXPECT_EQ(call("scoop_buckets"), ok(R"(["main","extras"])"));
}

TEST(ScoopNeededBucket, LooksAtTheBucketsOnDisk)
{
    marl::test::TempFolder folder;
    auto root = folder.path() / "scoop";
    std::optional<std::filesystem::path> scoop = root;
    using marl::sources::find_needed_bucket;

    // An id without a slash falls back to "extras" when no bucket holds it; in "versions/app" the
    // part before the slash names the bucket.
    EXPECT_EQ(find_needed_bucket("vlc", scoop), "extras") << "no buckets folder";
    EXPECT_EQ(find_needed_bucket("versions/app", scoop), "versions");
    EXPECT_EQ(find_needed_bucket("vlc", std::nullopt), std::nullopt) << "no Scoop root";

    // Manifests are found in both layouts: in the bucket's inner "bucket" folder, as for git, and
    // directly in the bucket's folder, as for 7zip.
    write_file(root / "buckets" / "main" / "bucket" / "git.json", "{}");
    write_file(root / "buckets" / "other" / "7zip.json", "{}");
    // The empty folder is enough for "versions/app" to need nothing below: only the bucket's
    // presence is checked, not whether it has a manifest for app.
    std::filesystem::create_directories(root / "buckets" / "versions");
    EXPECT_EQ(find_needed_bucket("git", scoop), std::nullopt);
    EXPECT_EQ(find_needed_bucket("7zip", scoop), std::nullopt);
    EXPECT_EQ(find_needed_bucket("vlc", scoop), "extras");
    EXPECT_EQ(find_needed_bucket("versions/app", scoop), std::nullopt);
    EXPECT_EQ(find_needed_bucket("/app", scoop), std::nullopt) << "the empty bucket is the buckets folder";
    // An id that would step out of a bucket folder names no manifest.
    write_file(root / "buckets" / "secret.json", "{}");
    // With backslash as a separator, joining this id to buckets/main would reach
    // buckets/secret.json. The file exists, so "extras" shows that it was not accepted as a match.
    EXPECT_EQ(find_needed_bucket("..\\secret", scoop), "extras");
}

TEST_F(BucketCommands, NeededBucketFollowsTheRootRules)
{
    auto profile = folder() / "profile";
    write_file(profile / "scoop" / "buckets" / "main" / "git.json", "{}");

    // The fixture's SetUp clears both SCOOP and USERPROFILE, which leaves nothing to derive a root
    // from.
    EXPECT_EQ(call("scoop_needed_bucket", R"({"id":"git"})"), ok("null")) << "no root at all";

    set_variable("USERPROFILE", profile.string());
    set_variable("SCOOP", "");
    EXPECT_EQ(call("scoop_needed_bucket", R"({"id":"git"})"), ok("null"));
    // A null for git could also mean that no root was found. That vlc needs "extras" proves the
    // scoop folder under the profile is in use.
    EXPECT_EQ(call("scoop_needed_bucket", R"({"id":"vlc"})"), ok(R"("extras")"));

    // SCOOP now wins over the profile even though its folder was never created, so git, present
    // only under the profile, needs "extras".
    set_variable("SCOOP", (folder() / "elsewhere").string());
    EXPECT_EQ(call("scoop_needed_bucket", R"({"id":"git"})"), ok(R"("extras")"));
}

}
