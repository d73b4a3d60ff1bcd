/*
 * Checks the reader for export documents, which works straight from text and so ends its messages
 * with a line and column. Each row's input goes through one helper that returns either a short
 * summary of the apps read or the error message, and the test compares that string with the
 * expected one.
 */
#include <records/ExportJson.h>

#include <gtest/gtest.h>

#include <string>

namespace marl::records {
namespace {

// A readable summary of what was read, or the message.
std::string outcome(std::string_view text)
{
    auto file = export_file_from_json(text);
    if (file.is_error())
        return file.error().message;
    std::string out;
    // An absent or null member prints as "-" and an empty text as nothing, which keeps the two
    // apart: name " a " with an empty source and no version gives " a ||-;". A document without
    // apps gives an empty string.
    for (auto const& app : file->apps)
        out += fmt::format("{}|{}|{};", app.name, app.source.value_or("-"), app.version.value_or("-"));
    return out;
}

TEST(ExportJson, Documents)
{
    struct Case {
        std::string_view name;
        std::string_view input;
        std::string_view expected;
    };
    // Columns count from 1 and show where reading stopped. A missing `Name` is reported at the
    // brace closing its app, column 21 for `{"apps":[{"name":"x"}]}`. A repeated `Name` is
    // reported at the end of the second key, column 27, before its value is read. A short array
    // points at its closing bracket, a long one at the first extra element. Changing the spacing
    // or length of an input therefore shifts the expected column.
    Case const cases[] = {
        { "no apps", R"({"buckets":[{"Name":"main"}],"apps":[]})", "" },
        { "apps with extra members",
            R"({"apps":[{"Info":"","Name":"git","Source":"main","Version":"2.45.1","Updated":"2024-05-01"}]})",
            "git|main|2.45.1;" },
        { "source null, version absent", R"({"apps":[{"Name":"x","Source":null}]})", "x|-|-;" },
        { "texts kept as read", R"({"apps":[{"Name":" a ","Source":""}]})", " a ||-;" },
        { "apps null", R"({"apps":null})", "invalid type: null, expected a sequence at line 1 column 12" },
        { "apps missing", "{}", "missing field `apps` at line 1 column 2" },
        { "lower-case name is another key", R"({"apps":[{"name":"x"}]})",
            "missing field `Name` at line 1 column 21" },
        { "name twice", R"({"apps":[{"Name":"a","Name":"b"}]})",
            "duplicate field `Name` at line 1 column 27" },
        { "name null", R"({"apps":[{"Name":null}]})",
            "invalid type: null, expected a string at line 1 column 21" },
        { "one bad app fails all", R"({"apps":[{"Name":"a"},{"Version":"1"}]})",
            "missing field `Name` at line 1 column 37" },
        { "array form", R"([[["a","main",null]]])", "a|main|-;" },
        { "app array of two", R"({"apps":[["a","main"]]})",
            "invalid length 2, expected struct ExportApp with 3 elements at line 1 column 21" },
        { "app array of four", R"({"apps":[["a","main",null,1]]})",
            "trailing characters at line 1 column 27" },
        { "file array empty", "[]",
            "invalid length 0, expected struct ExportFile with 1 element at line 1 column 2" },
        { "not a record", R"({"apps":[5]})",
            "invalid type: integer `5`, expected struct ExportApp at line 1 column 10" },
        { "text after the document", "[[]] 1", "trailing characters at line 1 column 6" },
        { "a string", R"("x")", "invalid type: string \"x\", expected struct ExportFile at line 1 column 3" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(c.input), c.expected);
    }
}

}
}
