#include <commands/Dispatcher.h>

#include <json/Value.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>

namespace marl::commands {
namespace {

// A value of each kind that every reader of that kind accepts.
std::string_view sample(ArgType type)
{
    switch (type) {
    case ArgType::Text:
    case ArgType::ProgramText:
    case ArgType::OptionalText:
        return R"("x")";
    case ArgType::Flag:
        return "true";
    case ArgType::Count:
        return "1";
    case ArgType::Source:
        return R"("winget")";
    case ArgType::Sources:
        return R"(["winget"])";
    case ArgType::CuratedFile:
        return R"({"version":1,"categories":[]})";
    case ArgType::IconItems:
        return R"([{"source":"winget","id":"x"}])";
    }
    return "null";
}

// The request's keys with their samples, the value of `spoilt` (if named) replaced by one that no
// kind accepts.
Arguments request(Command const& command, std::string_view spoilt = {})
{
    std::string text = "{";
    for (auto const& field : command.request.fields) {
        if (text.size() > 1)
            text += ",";
        text += fmt::format(R"("{}":{})", field.key, field.key == spoilt ? "{}" : sample(field.type));
    }
    text += "}";
    return Arguments { std::string(command.name), Payload { MUST(json::parse_value(text)) } };
}

// What the contract says each command reads is what its reader reads: the table's keys with
// values of the table's kinds are accepted, so the reader needs no other key and takes each value
// as that kind; and spoiling any one key's value is refused with that key's name, so the reader
// reads every key the table names.
TEST(CommandRequests, EachReaderReadsExactlyTheKeysAndKindsItsCommandDeclares)
{
    for (auto const& command : commands()) {
        SCOPED_TRACE(command.name);
        if (command.request.fields.empty()) {
            EXPECT_EQ(command.request.read, nullptr);
            continue;
        }
        ASSERT_NE(command.request.read, nullptr);
        auto accepted = command.request.read(request(command));
        EXPECT_FALSE(accepted.is_error()) << accepted.error().message;
        for (auto const& field : command.request.fields) {
            auto refused = command.request.read(request(command, field.key));
            ASSERT_TRUE(refused.is_error()) << field.key;
            EXPECT_EQ(refused.error().message.rfind(
                          fmt::format("invalid args `{}` for command `{}`: ", field.key, command.name), 0),
                0u)
                << refused.error().message;
        }
    }
}

}
}
