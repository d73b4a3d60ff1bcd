/*
 * Loads and saves one window's entry in a JSON file that holds an entry per window label. Reading
 * goes from the file's text to a JSON object, on to the label's entry and then field by field with
 * a check of kind and range; one failed step gives no state at all. Writing takes the same path to
 * the object, sets a single entry and writes the whole object back.
 */
#include <desktop/WindowState.h>

#include <core/Utf8.h>
#include <json/Value.h>
#include <json/Writer.h>
#include <platform/Files.h>

#include <algorithm>
#include <limits>
#include <string>

namespace marl::desktop {

namespace {

// A few windows' entries take a few hundred bytes; anything far bigger is damage.
constexpr std::size_t WINDOW_STATE_LIMIT = 1024 * 1024;

// A failed read, text that does not parse and a top level other than an object all give the same
// empty answer. The reader takes it as "no state", the writer as "start from an empty object".
std::optional<json::Object> read_object(std::filesystem::path const& file)
{
    auto text = platform::read_file(file, WINDOW_STATE_LIMIT);
    if (text.is_error())
        return std::nullopt;
    // As text, so that the other windows' entries are written back as UTF-8 whatever the file held.
    auto value = json::parse_value(decode_utf8_lossy(text.value()));
    if (value.is_error() || !value.value().is_object())
        return std::nullopt;
    // Copied out of value, which owns the object and ends with this function.
    return *value.value().if_object();
}

std::optional<std::uint32_t> unsigned_field(json::Object const& entry, std::string_view key)
{
    auto const* value = entry.find(key);
    auto const* number = value ? value->if_unsigned() : nullptr;
    // The range is checked before the cast, which would otherwise turn 4294967296 into a width of
    // 0.
    if (!number || *number > std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    return static_cast<std::uint32_t>(*number);
}

// Integers come in two kinds here, so both are tried: 100 is found by if_unsigned, -8 by
// if_negative. 2147483648 is too large for the first test and not negative for the second, so it
// ends as no value.
std::optional<std::int32_t> signed_field(json::Object const& entry, std::string_view key)
{
    auto const* value = entry.find(key);
    if (!value)
        return std::nullopt;
    if (auto const* number = value->if_unsigned();
        number && *number <= std::numeric_limits<std::int32_t>::max())
        return static_cast<std::int32_t>(*number);
    if (auto const* number = value->if_negative();
        number && *number >= std::numeric_limits<std::int32_t>::min())
        return static_cast<std::int32_t>(*number);
    return std::nullopt;
}

std::optional<bool> bool_field(json::Object const& entry, std::string_view key)
{
    auto const* value = entry.find(key);
    auto const* flag = value ? value->if_bool() : nullptr;
    if (!flag)
        return std::nullopt;
    return *flag;
}

// The keys have to match those read_window_state asks for: with one missing or renamed, the whole
// entry is dropped on the next start.
json::Value to_json(WindowStateRecord const& state)
{
    json::Object entry;
    entry.set("width", json::Value(std::uint64_t { state.width }));
    entry.set("height", json::Value(std::uint64_t { state.height }));
    entry.set("x", json::Value::from_signed(state.x));
    entry.set("y", json::Value::from_signed(state.y));
    entry.set("prev_x", json::Value::from_signed(state.prev_x));
    entry.set("prev_y", json::Value::from_signed(state.prev_y));
    entry.set("maximized", json::Value(state.maximized));
    entry.set("visible", json::Value(state.visible));
    entry.set("decorated", json::Value(state.decorated));
    entry.set("fullscreen", json::Value(state.fullscreen));
    return json::Value(std::move(entry));
}

}

std::optional<WindowStateRecord> read_window_state(std::filesystem::path const& file, std::string_view label)
{
    auto object = read_object(file);
    if (!object)
        return std::nullopt;
    auto const* value = object->find(label);
    auto const* entry = value ? value->if_object() : nullptr;
    if (!entry)
        return std::nullopt;

    auto width = unsigned_field(*entry, "width");
    auto height = unsigned_field(*entry, "height");
    auto x = signed_field(*entry, "x");
    auto y = signed_field(*entry, "y");
    auto prev_x = signed_field(*entry, "prev_x");
    auto prev_y = signed_field(*entry, "prev_y");
    auto maximized = bool_field(*entry, "maximized");
    auto visible = bool_field(*entry, "visible");
    auto decorated = bool_field(*entry, "decorated");
    auto fullscreen = bool_field(*entry, "fullscreen");
    // All or nothing: a half-read entry would mix saved values with defaults.
    if (!width || !height || !x || !y || !prev_x || !prev_y || !maximized || !visible || !decorated
        || !fullscreen)
        return std::nullopt;
    // Filled by position, so the order must follow the struct's declaration; swapping two fields
    // of the same type would still compile.
    return WindowStateRecord { *width, *height, *x, *y, *prev_x, *prev_y, *maximized, *visible, *decorated,
        *fullscreen };
}

// Each side is raised on its own: 300 by 900 with a minimum of 400 by 600 becomes 400 by 900. The
// position is left alone.
WindowStateRecord clamp_to_minimum(WindowStateRecord state, std::uint32_t min_width, std::uint32_t min_height)
{
    state.width = std::max(state.width, min_width);
    state.height = std::max(state.height, min_height);
    return state;
}

ErrorOr<void> write_window_state(
    std::filesystem::path const& file, std::string_view label, WindowStateRecord const& state)
{
    // The other windows' entries are kept; a damaged file is simply replaced.
    auto object = read_object(file).value_or(json::Object {});
    object.set(std::string(label), to_json(state));
    std::string text;
    json::Writer writer(text);
    json::write_value(json::Value(std::move(object)), writer);

    // The result can be ignored: if the folder is still missing, replacing the file fails, and
    // that is the error reported.
    std::error_code ignored;
    std::filesystem::create_directories(file.parent_path(), ignored);
    auto written = platform::replace_file(file, text, platform::FileAccess::OwnerOnly);
    if (written.is_error())
        return Error::formatted(
            ErrorKind::Io, "failed to write {}: {}", platform::path_text(file), written.error().message);
    return {};
}

}
