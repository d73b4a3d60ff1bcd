/*
 * Checks the parts of the updater that need neither a server nor files: parsing and ordering
 * versions, parsing the manifest, and deciding which addresses may be fetched. Most tests walk a
 * table of inputs and compare error messages in full, so a change of wording in the updater has to
 * be made here too. The manifest parser relies on the version parser, whose message appears inside
 * its own.
 */
#include <desktop/Updater.h>

#include <json/Value.h>

#include <gtest/gtest.h>

namespace {

using marl::desktop::compare_versions;
using marl::desktop::parse_version;

TEST(UpdateVersion, OrdersBySemanticVersioning)
{
    // Each is older than the next.
    constexpr std::string_view ascending[] = {
        "0.9.0",
        "0.9.1-rc.1",
        "0.9.1",
        "0.9.2",
        "0.9.10",
        "0.10.0",
        "1.0.0-alpha",
        "1.0.0-alpha.1",
        "1.0.0-alpha.beta",
        "1.0.0-beta",
        "1.0.0-beta.2",
        "1.0.0-beta.11",
        "1.0.0-rc.1",
        "1.0.0",
        "2.0.0",
        "18446744073709551615.0.0",
    };
    // Neighbours are compared in both directions. The list includes pairs that a comparison as
    // text would get wrong, such as 0.9.2 before 0.9.10 and beta.2 before beta.11. A numeric
    // identifier comes before a word, as in alpha.1 and alpha.beta, and 18446744073709551615 is
    // the largest value of 64 bits.
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        auto older = MUST(parse_version(ascending[i]));
        auto newer = MUST(parse_version(ascending[i + 1]));
        EXPECT_EQ(compare_versions(older, newer), std::strong_ordering::less)
            << ascending[i] << " < " << ascending[i + 1];
        EXPECT_EQ(compare_versions(newer, older), std::strong_ordering::greater);
        EXPECT_EQ(compare_versions(newer, newer), std::strong_ordering::equal);
    }
    // Build metadata is accepted but has no say in the order.
    EXPECT_EQ(compare_versions(MUST(parse_version("1.2.3+build.5")), MUST(parse_version("1.2.3"))),
        std::strong_ordering::equal);
}

TEST(UpdateVersion, RefusesWhatIsNotAVersion)
{
    // Leading zeros are refused in the three numbers and in numeric pre-release parts, and so are
    // empty parts after `-`, `+` or between dots. Spaces are not trimmed. The last entry is one
    // more than 64 bits can hold and must be an error, not wrap round to 0.
    constexpr std::string_view invalid[] = {
        "",
        "1",
        "1.2",
        "1.2.3.4",
        "v1.2.3",
        "01.2.3",
        "1.02.3",
        "1.2.3-",
        "1.2.3-01",
        "1.2.3-a..b",
        "1.2.3+",
        "1.2.3-a_b",
        " 1.2.3",
        "1.2.3 ",
        "a.b.c",
        "-1.2.3",
        "18446744073709551616.0.0",
    };
    for (auto text : invalid) {
        auto parsed = parse_version(text);
        ASSERT_TRUE(parsed.is_error()) << text;
        EXPECT_EQ(parsed.error().message, "invalid version `" + std::string(text) + "`");
    }
}

TEST(UpdateManifest, ReadsItsFields)
{
    // The unknown field `extra` is ignored, so a server may add fields without breaking this
    // parser.
    auto manifest = marl::desktop::parse_manifest(
        R"({"version":"1.0.0","url":"https://example.com/setup","signature":"sig","notes":"New","pub_date":"2024-05-01T10:00:00Z","extra":1})");
    ASSERT_FALSE(manifest.is_error()) << manifest.error().message;
    EXPECT_EQ(manifest.value().version, "1.0.0");
    EXPECT_EQ(manifest.value().url, "https://example.com/setup");
    EXPECT_EQ(manifest.value().signature, "sig");
    EXPECT_EQ(manifest.value().notes, "New");
    EXPECT_EQ(manifest.value().pub_date, "2024-05-01T10:00:00Z");

    // A null `notes` counts as absent, like the missing `pub_date`. The url `u` passes because
    // parsing doesn't judge addresses; check_update_address() does that.
    auto plain = MUST(
        marl::desktop::parse_manifest(R"({"version":"1.0.0","url":"u","signature":"s","notes":null})"));
    EXPECT_EQ(plain.notes, std::nullopt);
    EXPECT_EQ(plain.pub_date, std::nullopt);

    struct Case {
        std::string_view text;
        std::string expected;
    };
    // A field of the wrong kind is reported as missing when it is required, as with the signature
    // 5, while optional fields have a message of their own. The last case takes its ending from
    // the JSON parser, so the test doesn't depend on that wording.
    Case const cases[] = {
        { "[]", "invalid update manifest: not a JSON object" },
        { R"({"url":"u","signature":"s"})", "invalid update manifest: missing text field `version`" },
        { R"({"version":"1.0.0","signature":"s"})", "invalid update manifest: missing text field `url`" },
        { R"({"version":"1.0.0","url":"u","signature":5})",
            "invalid update manifest: missing text field `signature`" },
        { R"({"version":"1.0","url":"u","signature":"s"})",
            "invalid update manifest: invalid version `1.0`" },
        { R"({"version":"1.0.0","url":"u","signature":"s","notes":[]})",
            "invalid update manifest: `notes` and `pub_date` must be texts" },
        { "{", "invalid update manifest: " + marl::json::parse_value("{").error().message },
    };
    for (auto const& c : cases) {
        auto parsed = marl::desktop::parse_manifest(c.text);
        ASSERT_TRUE(parsed.is_error()) << c.text;
        EXPECT_EQ(parsed.error().message, c.expected);
    }
}

TEST(UpdateManifest, FetchesOverHttpsOnly)
{
    // Plain http is allowed for loopback hosts, whatever the port, in their IPv4, IPv6 and
    // `localhost` forms.
    constexpr std::string_view allowed[] = {
        "https://marl.app/marl/latest.json",
        "http://127.0.0.1:8123/marl/latest.json",
        "http://localhost:8123/x",
        "http://[::1]:8123/x",
    };
    for (auto address : allowed)
        EXPECT_FALSE(marl::desktop::check_update_address(address, "the update endpoint").is_error())
            << address;
    constexpr std::string_view refused[] = {
        "http://marl.app/marl/latest.json",
        "http://127.0.0.1.example.com/x",
        "ftp://marl.app/x",
        "file:///tmp/latest.json",
        "not an address",
    };
    for (auto address : refused) {
        auto result = marl::desktop::check_update_address(address, "the update endpoint");
        ASSERT_TRUE(result.is_error()) << address;
        // The label passed by the caller opens the message, which lets one check serve different
        // addresses.
        EXPECT_EQ(
            result.error().message, "the update endpoint must be an https address: " + std::string(address));
    }
}

}
