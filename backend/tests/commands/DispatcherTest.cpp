#include "CommandTestSupport.h"

using marl::test::failed;
using marl::test::ok;

namespace {

class Dispatcher : public marl::test::CommandTest { };

struct Case {
    char const* name;
    char const* command;
    char const* arguments;
    marl::commands::Answer expected;
};

TEST_F(Dispatcher, NamesMatchExactly)
{
    for (auto name : { "Search", "search ", "list-installed", "", "detect_managers\n" }) {
        SCOPED_TRACE(name);
        EXPECT_EQ(call(name), failed(std::string("Command ") + name + " not found"));
    }
}

TEST_F(Dispatcher, ArgumentErrorsNameTheKeyAndTheCommand)
{
    Case const cases[] = {
        { "missing text", "search", R"({"sources":[]})",
            failed("invalid args `query` for command `search`: command search missing required key query") },
        { "text of another type", "search", R"({"query":5,"sources":[]})",
            failed(
                "invalid args `query` for command `search`: invalid type: integer `5`, expected a string") },
        { "null text", "notify", R"({"title":null,"body":"b"})",
            failed("invalid args `title` for command `notify`: invalid type: null, expected a string") },
        { "second argument read after the first", "notify", R"({"title":"t"})",
            failed("invalid args `body` for command `notify`: command notify missing required key body") },
        { "negative count", "set_update_count", R"({"count":-1})",
            failed("invalid args `count` for command `set_update_count`: invalid value: integer `-1`, "
                   "expected u32") },
        { "fractional count", "set_update_count", R"({"count":1.5})",
            failed("invalid args `count` for command `set_update_count`: invalid type: floating point `1.5`, "
                   "expected u32") },
        { "count as text", "set_update_count", R"({"count":"3"})",
            failed("invalid args `count` for command `set_update_count`: invalid type: string \"3\", "
                   "expected u32") },
        { "count past 32 bits", "set_update_count", R"({"count":4294967296})",
            failed(
                "invalid args `count` for command `set_update_count`: invalid value: integer `4294967296`, "
                "expected u32") },
        { "largest count", "set_update_count", R"({"count":4294967295})", ok("null") },
        { "unknown source", "install", R"({"source":"Winget","id":"x","opId":"1"})",
            failed("invalid args `source` for command `install`: unknown variant `Winget`, expected one of "
                   "`winget`, "
                   "`scoop`, `choco`, `msstore`, `local`") },
        { "source read before id and opId", "install", R"({})",
            failed(
                "invalid args `source` for command `install`: command install missing required key source") },
        { "missing opId after source and id", "uninstall", R"({"source":"winget","id":"x"})",
            failed(
                "invalid args `opId` for command `uninstall`: command uninstall missing required key opId") },
        { "sources not a list", "list_updates", R"({"sources":"winget"})",
            failed("invalid args `sources` for command `list_updates`: invalid type: string \"winget\", "
                   "expected a "
                   "sequence") },
        { "one bad source fails the list", "list_installed", R"({"sources":["winget","nuget"]})",
            failed("invalid args `sources` for command `list_installed`: unknown variant `nuget`, expected "
                   "one of "
                   "`winget`, `scoop`, `choco`, `msstore`, `local`") },
        { "optional text of another type", "scoop_needed_bucket", R"({"id":["x"]})",
            failed("invalid args `id` for command `scoop_needed_bucket`: invalid type: sequence, expected a "
                   "string") },
        { "extra members are ignored", "notify", R"({"title":"t","body":"b","force":true})", ok("null") },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(call(c.command, c.arguments), c.expected);
    }
}

TEST_F(Dispatcher, BytesPayloadFailsTheFirstArgument)
{
    EXPECT_EQ(call("notify", marl::commands::Payload { marl::commands::BytesPayload { "raw" } }),
        failed("invalid args `title` for command `notify`: command notify expected a value for key title but "
               "the IPC "
               "call used a bytes payload"));
    // A command without arguments reads nothing, so the payload does not matter to it.
    EXPECT_EQ(call("pick_installer", marl::commands::Payload { marl::commands::BytesPayload { "raw" } }),
        ok("null"));
}

TEST_F(Dispatcher, CallsOfOneCommandRunSideBySide)
{
    std::vector<std::future<marl::commands::Answer>> answers;
    for (int i = 0; i < 8; ++i)
        answers.push_back(
            std::async(std::launch::async, [this] { return call("list_installed", R"({"sources":[]})"); }));
    for (auto& answer : answers)
        EXPECT_EQ(answer.get(), ok("[]"));
}

}
