/*
 * Checks that one field table drives writing and both ways of reading, from text and from a parsed
 * value. A sample record is written through its table, compared with exact JSON, then read back by
 * each reader and compared with the original. A second test does the round trip with a full custom
 * catalog and checks the written form of an update offer.
 */
#include <records/FieldTable.h>

#include <records/CatalogJson.h>
#include <records/UpdateOffer.h>

#include <gtest/gtest.h>

#include <string>

namespace marl::records::detail {
namespace {

// A record of every field type a table holds, read and written through one table.
struct Sample {
    std::string name;
    std::optional<std::string> note;
    bool flag { false };
    std::uint32_t count { 0 };
    Source source { Source::Winget };
    std::vector<std::string> tags;
    std::vector<CuratedVariant> variants;

    // Compares every member, so a field lost in writing or reading shows up as long as the row
    // gave it a value other than its default.
    bool operator==(Sample const&) const = default;
};

using enum Presence;

// The 7 is the number of entries listed, and their order is the order of members in the written
// JSON. A field added to Sample needs an entry here, a higher count and new expected texts.
constexpr Shape<Sample, 7> SAMPLE_SHAPE {
    "Sample",
    {
        field<&Sample::name>("name", Required),
        field<&Sample::note>("note", Optional),
        field<&Sample::flag>("flag", Defaulted),
        field<&Sample::count>("count", Defaulted),
        field<&Sample::source>("source", Defaulted),
        field<&Sample::tags>("tags", Defaulted),
        field<&Sample::variants>("variants", Defaulted),
    },
};

// Every field of the table is written, in the table's order, and each reader gives back the record
// that was written.
TEST(FieldTable, WritesEveryFieldInOrderAndReadsItBack)
{
    struct Case {
        std::string_view name;
        Sample sample;
        std::string_view written;
    };
    // The second row moves every field off its default and includes characters that need escaping:
    // the id written in C++ as "C:\\setup.exe" holds one backslash, which the JSON shows as two.
    // Its expected text is two adjacent literals joined into one string.
    Case const cases[] = {
        { "defaults", {},
            R"({"name":"","note":null,"flag":false,"count":0,"source":"winget","tags":[],"variants":[]})" },
        { "every field set",
            { "n\"1", "a note", true, 4294967295u, Source::Choco, { "x", "" },
                { { Source::Scoop, "git" }, { Source::Local, "C:\\setup.exe" } } },
            R"({"name":"n\"1","note":"a note","flag":true,"count":4294967295,"source":"choco","tags":["x",""],)"
            R"("variants":[{"source":"scoop","id":"git"},{"source":"local","id":"C:\\setup.exe"}]})" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const written = record_to_json(SAMPLE_SHAPE, c.sample);
        EXPECT_EQ(written, c.written);

        auto const from_text = read_document(written, json::Input::Text, SAMPLE_SHAPE);
        ASSERT_FALSE(from_text.is_error()) << from_text.error().message;
        EXPECT_EQ(from_text.value(), c.sample);

        // This reader fills a record passed to it, so each row starts from a fresh one; values
        // left from an earlier row could hide a member that was not read.
        Sample from_value;
        auto const read = read_record(MUST(json::parse_value(written)), SAMPLE_SHAPE, from_value);
        ASSERT_FALSE(read.is_error()) << read.error().message;
        EXPECT_EQ(from_value, c.sample);
    }
}

// The records the page sends back come back whole from what they were written as.
TEST(FieldTable, RecordsReadBackWhatTheirWritersWrote)
{
    CuratedApp app;
    app.id = "Git.Git";
    app.name = "Git";
    app.tags = { "vcs" };
    app.custom = true;
    // The app is copied into the catalog here, so its members have to be set beforehand.
    CustomCatalog catalog { "https://example.invalid/c.json", true,
        { 7, { { "dev", "Development", { app } } } } };
    auto const text = custom_catalog_to_json(catalog);
    auto const back = custom_catalog_from_json(text);
    ASSERT_FALSE(back.is_error()) << back.error().message;
    EXPECT_EQ(back.value(), catalog);

    // The offer is only written, not read back. Its empty date must appear as null and not be left
    // out.
    EXPECT_EQ(update_offer_to_json(UpdateOffer { "2.0.0", "1.0.0", std::nullopt, "notes" }),
        R"({"version":"2.0.0","currentVersion":"1.0.0","date":null,"body":"notes"})");
}

}
}
