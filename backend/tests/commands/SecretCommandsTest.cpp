#include "CommandTestSupport.h"

using marl::testing::set_variable;
using marl::test::failed;
using marl::test::ok;

namespace {

// The key commands through the real dispatcher, over the file store: no session bus is reachable
// (nor started through X11).
class SecretCommands : public marl::test::CommandTest {
protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        set_variable("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
        set_variable("DISPLAY", std::nullopt);
        set_variable("XDG_RUNTIME_DIR", (folder() / "run").string());
    }

    std::filesystem::path key_file() const
    {
        return folder() / "config" / "marl" / "secrets" / "steamgrid-key";
    }

    marl::commands::Answer set_key(std::string_view key_json)
    {
        return call("set_steamgrid_key", std::string(R"({"key":)") + std::string(key_json) + "}");
    }
};

TEST_F(SecretCommands, StoresReadsAndClearsTheKey)
{
    EXPECT_EQ(call("get_steamgrid_key"), ok("null"));

    EXPECT_EQ(set_key(R"("0123abcd")"), ok("null"));
    EXPECT_EQ(call("get_steamgrid_key"), ok(R"("0123abcd")"));
    std::error_code error;
    auto permissions = std::filesystem::status(key_file(), error).permissions();
    ASSERT_FALSE(error) << error.message();
    EXPECT_EQ(permissions & std::filesystem::perms::mask,
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // Kept as given; the answer is JSON whatever the key holds.
    EXPECT_EQ(set_key(R"(" k\"\\\u00e9 ")"), ok("null"));
    EXPECT_EQ(call("get_steamgrid_key"), ok(R"(" k\"\\é ")"));

    for (auto blank : { R"("")", R"(" \t\n")", R"("\u3000")" }) {
        SCOPED_TRACE(blank);
        EXPECT_EQ(set_key(R"("0123abcd")"), ok("null"));
        EXPECT_EQ(set_key(blank), ok("null"));
        EXPECT_EQ(call("get_steamgrid_key"), ok("null"));
    }
}

TEST_F(SecretCommands, ArgumentErrors)
{
    struct Case {
        char const* arguments;
        char const* expected;
    };
    Case const cases[] = {
        { "{}",
            "invalid args `key` for command `set_steamgrid_key`: command set_steamgrid_key missing required "
            "key "
            "key" },
        { R"({"key":null})",
            "invalid args `key` for command `set_steamgrid_key`: invalid type: null, expected a string" },
        { R"({"key":5})",
            "invalid args `key` for command `set_steamgrid_key`: invalid type: integer `5`, expected a "
            "string" },
    };
    EXPECT_EQ(set_key(R"("kept")"), ok("null"));
    for (auto const& c : cases) {
        SCOPED_TRACE(c.arguments);
        EXPECT_EQ(call("set_steamgrid_key", c.arguments), failed(c.expected));
    }
    EXPECT_EQ(call("get_steamgrid_key"), ok(R"("kept")"));
    // The getter takes no arguments and ignores any.
    EXPECT_EQ(call("get_steamgrid_key", R"({"key":1})"), ok(R"("kept")"));
}

TEST_F(SecretCommands, AFailedStoreSaysSoWithoutTheKey)
{
    // A file where the program's roaming folder should be.
    marl::test::write_file(folder() / "config" / "marl", "not a folder");
    auto answer = set_key(R"("0123abcd-secret")");
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.body.find("0123abcd-secret"), std::string::npos) << answer.body;
    EXPECT_EQ(answer.body.rfind("could not create ", 0), 0u) << answer.body;
}

}
