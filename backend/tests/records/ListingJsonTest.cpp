/*
 * Pins the exact JSON text of packages, search groups, manager statuses and output lines. Each
 * test builds records in memory, passes them to a writer function and compares the whole string,
 * so a renamed key, a changed order or a dropped null fails. The package text is shared: lists and
 * groups must embed it unchanged.
 */
#include <records/ListingJson.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <vector>

namespace marl::records {
namespace {

// Unset optionals are written as null, not left out, and installed starts as false.
constexpr std::string_view BARE_PACKAGE
    = R"({"id":"A.B","name":"B","source":"winget","version":null,"availableVersion":null,"publisher":null,"installLocation":null,"homepage":null,"description":null,"installed":false})";

TEST(ListingJson, Package)
{
    EXPECT_EQ(package_to_json(new_package("A.B", "B", Source::Winget)), BARE_PACKAGE);

    // The id ends in a quote and the name in a backslash, both of which JSON must escape. The
    // slashes of the homepage and the two UTF-8 bytes of the description pass through as they are.
    Package full = new_package("id\"", "N\\", Source::Local);
    full.version = "1";
    full.available_version = "2";
    full.publisher = "P";
    full.install_location = "C:\\Apps";
    full.homepage = "https://x/";
    full.description = "d\xc3\xa9";
    full.installed = true;
    // An ordinary literal, because a raw one would keep \xc3\xa9 as eight typed characters instead
    // of two bytes.
    EXPECT_EQ(package_to_json(full),
        "{\"id\":\"id\\\"\",\"name\":\"N\\\\\",\"source\":\"local\",\"version\":\"1\",\"availableVersion\":"
        "\"2\","
        "\"publisher\":\"P\",\"installLocation\":\"C:\\\\Apps\",\"homepage\":\"https://x/\","
        "\"description\":\"d\xc3\xa9\",\"installed\":true}");

    EXPECT_EQ(optional_package_to_json(std::nullopt), "null");
    EXPECT_EQ(optional_package_to_json(new_package("A.B", "B", Source::Winget)), BARE_PACKAGE);
}

TEST(ListingJson, Lists)
{
    std::vector<Package> packages;
    EXPECT_EQ(packages_to_json(packages), "[]");
    packages.push_back(new_package("A.B", "B", Source::Winget));
    // The same package again: the list writer keeps duplicates.
    packages.push_back(new_package("A.B", "B", Source::Winget));
    EXPECT_EQ(packages_to_json(packages), fmt::format("[{},{}]", BARE_PACKAGE, BARE_PACKAGE));

    SearchGroup group { "B", std::nullopt, "about", true, packages };
    // Doubled braces are fmt's way to write one literal brace, so only the two {} inside the
    // variants take a package.
    EXPECT_EQ(search_groups_to_json(std::vector { group }),
        fmt::format(
            R"([{{"name":"B","publisher":null,"description":"about","installed":true,"variants":[{},{}]}}])",
            BARE_PACKAGE, BARE_PACKAGE));
    EXPECT_EQ(search_groups_to_json(std::vector<SearchGroup> {}), "[]");

    std::vector<ManagerStatus> statuses {
        { Source::Winget, true, true, "add the module" },
        { Source::Scoop, false, false, std::nullopt },
    };
    EXPECT_EQ(manager_statuses_to_json(statuses),
        R"([{"source":"winget","available":true,"needsSetup":true,"detail":"add the module"},)"
        R"({"source":"scoop","available":false,"needsSetup":false,"detail":null}])");
}

TEST(ListingJson, OpLogPayload)
{
    struct Case {
        std::string_view name;
        OpLogLine line;
        std::string_view expected;
    };
    Case const cases[] = {
        { "carriage return and escape sequence", { "op-1", OutputStream::Stdout, "50%\r\x1b[0m" },
            R"({"opId":"op-1","stream":"stdout","line":"50%\r\u001b[0m","frame":false})" },
        { "non-ASCII unescaped", { "op-2", OutputStream::Stderr, "f\xc3\xa9hler / \xe2\x9c\x93" },
            "{\"opId\":\"op-2\",\"stream\":\"stderr\",\"line\":\"f\xc3\xa9hler / "
            "\xe2\x9c\x93\",\"frame\":false}" },
        { "empty line", { "x", OutputStream::Stdout, "" },
            R"({"opId":"x","stream":"stdout","line":"","frame":false})" },
        { "a frame", { "x", OutputStream::Stdout, " 40%", true },
            R"({"opId":"x","stream":"stdout","line":" 40%","frame":true})" },
        { "quotes in the id", { "a\"b", OutputStream::Stderr, "\\" },
            R"({"opId":"a\"b","stream":"stderr","line":"\\","frame":false})" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(oplog_payload(c.line), c.expected);
        // The writer form gives the same text.
        std::string out;
        json::Writer writer(out);
        oplog_payload(c.line, writer);
        // Compared while the writer is still alive, so the text has to be complete once the call
        // returns, not when the writer is destroyed.
        EXPECT_EQ(out, c.expected);
    }
}

}
}
