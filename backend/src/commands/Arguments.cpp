/*
 * Reads typed values out of a call's payload. Each method hands its command, payload and key to
 * one shared helper, which turns away raw bytes and otherwise passes the JSON object to the
 * matching reader in records. The methods change nothing in the object, so a key may be read
 * twice, and a failure comes back as the method's own result.
 */
#include <commands/Arguments.h>

#include <records/Args.h>
#include <records/CuratedJson.h>
#include <records/IconJson.h>
#include <records/SourceJson.h>

#include <fmt/format.h>

namespace marl::commands {

namespace {

// The readers of the arguments object; the bytes payload is refused before any of them runs.
template<class Read>
auto read_member(std::string_view command, Payload const& payload, std::string_view key, Read read)
    -> decltype(read(std::declval<json::Value const&>()))
{
    // The error names the key being asked for, so a bytes payload fails at the first read. A
    // command that reads no argument never reaches this check.
    if (std::holds_alternative<BytesPayload>(payload))
        return records::arg_error(key, command,
            fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                command, key));
    // With the bytes case answered above, the JSON value is the only other alternative the variant
    // can hold.
    return read(std::get<json::Value>(payload));
}

}

// The lambda captures by reference, which holds because read_member calls it before returning. The
// same goes for the methods below.
ErrorOr<std::string> Arguments::text(std::string_view key) const
{
    return read_member(m_command, m_payload, key,
        [&](json::Value const& args) { return records::read_text_arg(m_command, args, key); });
}

// Differs from text only in the reader it picks, so a value meant for a program's command line
// must be read here to have the NUL check.
ErrorOr<std::string> Arguments::program_text(std::string_view key) const
{
    return read_member(m_command, m_payload, key,
        [&](json::Value const& args) { return records::read_program_text_arg(m_command, args, key); });
}

// Two kinds of absence must be kept apart: an error means the argument was refused, an empty
// optional means it was read and there is no text.
ErrorOr<std::optional<std::string>> Arguments::optional_text(std::string_view key) const
{
    return read_member(m_command, m_payload, key,
        [&](json::Value const& args) { return records::read_optional_text_arg(m_command, args, key); });
}

ErrorOr<bool> Arguments::flag(std::string_view key) const
{
    return read_member(m_command, m_payload, key,
        [&](json::Value const& args) { return records::read_flag_arg(m_command, args, key); });
}

ErrorOr<std::uint32_t> Arguments::count(std::string_view key) const
{
    return read_member(m_command, m_payload, key,
        [&](json::Value const& args) { return records::read_count_arg(m_command, args, key); });
}

// The reader gets the whole arguments object and the key, not the member itself, so finding the
// member is its task.
ErrorOr<records::Source> Arguments::source(std::string_view key) const
{
    return read_member(m_command, m_payload, key,
        [&](json::Value const& args) { return records::read_source_arg(m_command, args, key); });
}

ErrorOr<std::vector<records::Source>> Arguments::sources(std::string_view key) const
{
    return read_member(m_command, m_payload, key,
        [&](json::Value const& args) { return records::read_sources_arg(m_command, args, key); });
}

ErrorOr<records::CuratedFile> Arguments::curated_file(std::string_view key) const
{
    return read_member(m_command, m_payload, key,
        [&](json::Value const& args) { return records::read_curated_file_arg(m_command, args, key); });
}

ErrorOr<std::vector<records::IconItem>> Arguments::icon_items(std::string_view key) const
{
    return read_member(m_command, m_payload, key,
        [&](json::Value const& args) { return records::read_icon_items_arg(m_command, args, key); });
}

}
