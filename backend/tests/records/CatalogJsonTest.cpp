/*
 * Checks the JSON form of a custom catalog and of the answers about catalogs. The reader is tested
 * by writing back what it read, so one expected text covers both directions; faults are compared
 * with the exact message, position included. The writers are then compared byte for byte, and the
 * app count is checked as a sum over the categories.
 */
#include <records/CatalogJson.h>

#include <gtest/gtest.h>

#include <string>

namespace marl::records {
namespace {

// Gives the compact write-back of the catalog read, or the message of the error that stopped it.
std::string outcome(std::string_view text)
{
    auto catalog = custom_catalog_from_json(text);
    if (catalog.is_error())
        return catalog.error().message;
    return custom_catalog_to_json(catalog.value());
}

TEST(CatalogJson, CustomCatalogReader)
{
    // The form the writer gives. Cases that differ from it only in key order, an extra key or
    // array notation must come back as this same text.
    constexpr std::string_view read
        = R"({"source":"x","isUrl":true,"catalog":{"version":1,"categories":[]}})";
    struct Case {
        std::string_view name;
        std::string_view input;
        std::string_view expected;
    };
    // The column tells where the reader stood. A missing field is reported at the closing brace,
    // as only there is it known to be absent (column 55, the last of that text); a repeated one at
    // the end of its second key; a wrong scalar at its last character. In the array form, the
    // element after the third is already trailing text: the extra 1 stands at column 19.
    Case const cases[] = {
        { "object", read, read },
        { "keys in another order", R"({"catalog":{"categories":[],"version":1},"isUrl":true,"source":"x"})",
            read },
        { "an extra key skipped", R"({"note":[1,{"a":null}],"source":"x","isUrl":true,"catalog":[1,[]]})",
            read },
        { "array form", R"(["x",true,{"version":1,"categories":[]}])", read },
        { "missing source", R"({"isUrl":false,"catalog":{"version":1,"categories":[]}})",
            "missing field `source` at line 1 column 55" },
        { "missing isUrl", R"({"source":"x","catalog":[1,[]]})",
            "missing field `isUrl` at line 1 column 31" },
        { "missing catalog", R"({"source":"x","isUrl":false})",
            "missing field `catalog` at line 1 column 28" },
        { "empty", "{}", "missing field `source` at line 1 column 2" },
        { "source twice", R"({"source":"x","source":"y"})", "duplicate field `source` at line 1 column 22" },
        { "isUrl a string", R"({"source":"x","isUrl":"false"})",
            "invalid type: string \"false\", expected a boolean at line 1 column 29" },
        { "catalog null", R"({"source":"x","isUrl":false,"catalog":null})",
            "invalid type: null, expected struct CuratedFile at line 1 column 42" },
        { "source a number", R"({"source":1})",
            "invalid type: integer `1`, expected a string at line 1 column 11" },
        { "array too short", R"(["x",false])",
            "invalid length 2, expected struct CustomCatalog with 3 elements at line 1 column 11" },
        { "array too long", R"(["x",false,[1,[]],1])", "trailing characters at line 1 column 19" },
        { "not a record", "null", "invalid type: null, expected struct CustomCatalog at line 1 column 4" },
        { "empty text", "", "EOF while parsing a value at line 1 column 0" },
        { "text after", R"(["x",false,[1,[]]]x)", "trailing characters at line 1 column 19" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(c.input), c.expected);
    }
}

TEST(CatalogJson, Writers)
{
    CustomCatalog stored { "D:\\catalogs\\team.json", false, CuratedFile { 3, {} } };
    EXPECT_EQ(custom_catalog_to_json(stored),
        R"({"source":"D:\\catalogs\\team.json","isUrl":false,"catalog":{"version":3,"categories":[]}})");
    // Reading back what was written must give an equal catalog, with the doubled backslashes of
    // the path single again.
    EXPECT_EQ(MUST(custom_catalog_from_json(custom_catalog_to_json(stored))), stored);

    EXPECT_EQ(encode_catalog_info_result(CatalogInfo { "D:\\catalogs\\team.json", false, 3, 42 }),
        R"({"source":"D:\\catalogs\\team.json","isUrl":false,"version":3,"appCount":42})");
    // An empty optional is written as null, not as an object with empty members.
    EXPECT_EQ(encode_catalog_info_result(std::optional<CatalogInfo> {}), "null");
    // The version goes up to the u32 limit, but the app count is wider: 4294967296 is one past
    // that limit and must not wrap to 0.
    EXPECT_EQ(encode_catalog_info_result(CatalogInfo { "q\"", true, 4294967295u, 4294967296ull }),
        R"({"source":"q\"","isUrl":true,"version":4294967295,"appCount":4294967296})");

    // The three makers set the two flags and the message: available sets only `available`, applied
    // only `updated`, latest neither.
    EXPECT_EQ(encode_catalog_update_result(catalog_update_available(6, 210)),
        R"({"updated":false,"available":true,"version":6,"appCount":210,"message":"Catalog v6 is available."})");
    EXPECT_EQ(encode_catalog_update_result(catalog_update_applied(4294967295u, 12)),
        R"({"updated":true,"available":false,"version":4294967295,"appCount":12,"message":"Updated to catalog v4294967295 (12 apps)."})");
    EXPECT_EQ(encode_catalog_update_result(catalog_update_latest(5, 204)),
        R"({"updated":false,"available":false,"version":5,"appCount":204,"message":"You're on the latest catalog (v5)."})");
}

TEST(CatalogJson, AppCountAddsUpCategories)
{
    auto category = [](std::size_t apps) {
        return CuratedCategory { "c", "C", std::vector<CuratedApp>(apps) };
    };
    // Three, zero and five apps add up to 8; without categories the sum is 0.
    CustomCatalog stored { "x", true, CuratedFile { 9, { category(3), category(0), category(5) } } };
    EXPECT_EQ(catalog_info_of(stored), (CatalogInfo { "x", true, 9, 8 }));
    stored.catalog.categories.clear();
    EXPECT_EQ(catalog_info_of(stored).app_count, 0u);
}

}
}
