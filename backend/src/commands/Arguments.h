#pragma once

#include <commands/Call.h>
#include <core/Error.h>
#include <records/Curated.h>
#include <records/IconRecords.h>
#include <records/Source.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marl::commands {

// Reads a call's arguments by key, one at a time, in the order the command needs them. Every
// failure is already the command's answer: "invalid args `{key}` for command `{command}`: ...".
class Arguments {
public:
    Arguments(std::string command, Payload payload)
        : m_command(std::move(command))
        , m_payload(std::move(payload))
    {
    }

    std::string const& command() const { return m_command; }

    ErrorOr<std::string> text(std::string_view key) const;
    // A text handed to a program as one of its arguments: one holding a NUL is refused.
    ErrorOr<std::string> program_text(std::string_view key) const;
    ErrorOr<std::optional<std::string>> optional_text(std::string_view key) const;
    ErrorOr<bool> flag(std::string_view key) const;
    ErrorOr<std::uint32_t> count(std::string_view key) const;
    ErrorOr<records::Source> source(std::string_view key) const;
    ErrorOr<std::vector<records::Source>> sources(std::string_view key) const;
    ErrorOr<records::CuratedFile> curated_file(std::string_view key) const;
    ErrorOr<std::vector<records::IconItem>> icon_items(std::string_view key) const;

private:
    std::string m_command;
    Payload m_payload;
};

}
