#include <platform/RegFileParser.h>

#include <core/Utf8.h>
#include <platform/Utf16.h>

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

namespace marl::platform {

char16_t fold_registry_unit(char16_t unit)
{
    if (unit < 0x80)
        return unit >= u'a' && unit <= u'z' ? static_cast<char16_t>(unit - u'a' + u'A') : unit;
    if (U16_IS_SURROGATE(unit))
        return unit;
    UChar32 upper = u_toupper(unit);
    return upper <= 0xFFFF ? static_cast<char16_t>(upper) : unit;
}

std::u16string_view fold_registry_name(
    std::u16string_view name, std::span<char16_t> buffer, std::u16string& spill)
{
    auto out = buffer;
    if (name.size() > buffer.size()) {
        spill.resize(name.size());
        out = spill;
    }
    std::ranges::transform(name, out.begin(), fold_registry_unit);
    return { out.data(), name.size() };
}

RegFileContents::RegFileContents(std::size_t expected_size)
    : arena(std::make_unique<std::pmr::monotonic_buffer_resource>(std::max<std::size_t>(expected_size, 1)))
    , local_machine(arena.get())
    , current_user(arena.get())
{
}

namespace {

constexpr std::u16string_view HEADER_VERSION_5 = u"Windows Registry Editor Version 5.00";
constexpr std::u16string_view HEADER_VERSION_4 = u"REGEDIT4";
// The registry itself refuses keys nested deeper than this; the limit also bounds the recursion
// that walks and frees the tree.
constexpr std::size_t MAX_KEY_DEPTH = 512;

enum class Format {
    Version5,
    // Text in hex(1), hex(2) and hex(7) data is 8-bit, not UTF-16LE.
    Version4,
};

bool is_blank(char16_t c)
{
    return c == u' ' || c == u'\t';
}

std::u16string_view trim_leading(std::u16string_view text)
{
    while (!text.empty() && is_blank(text.front()))
        text.remove_prefix(1);
    return text;
}

std::u16string_view trim_trailing(std::u16string_view text)
{
    while (!text.empty() && is_blank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::u16string_view trim(std::u16string_view text)
{
    return trim_trailing(trim_leading(text));
}

bool starts_with_ignoring_case(std::u16string_view text, std::string_view ascii_prefix)
{
    if (text.size() < ascii_prefix.size())
        return false;
    auto lower
        = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; };
    for (std::size_t i = 0; i < ascii_prefix.size(); ++i) {
        if (lower(text[i]) != lower(static_cast<char16_t>(ascii_prefix[i])))
            return false;
    }
    return true;
}

bool equals_ignoring_case(std::u16string_view text, std::string_view ascii)
{
    return text.size() == ascii.size() && starts_with_ignoring_case(text, ascii);
}

// A number of 1 to 8 hex digits, nothing else.
std::optional<std::uint32_t> parse_hex32(std::u16string_view digits)
{
    if (digits.empty() || digits.size() > 8)
        return std::nullopt;
    std::uint32_t value = 0;
    for (auto c : digits) {
        int digit = hex_digit_value(c);
        if (digit < 0)
            return std::nullopt;
        value = value << 4 | static_cast<std::uint32_t>(digit);
    }
    return value;
}

void append_utf16le(std::vector<std::uint8_t>& bytes, std::u16string_view text)
{
    auto start = bytes.size();
    bytes.resize(start + text.size() * 2);
    auto* out = bytes.data() + start;
    for (auto unit : text) {
        *out++ = static_cast<std::uint8_t>(unit & 0xFF);
        *out++ = static_cast<std::uint8_t>(unit >> 8);
    }
}

std::string shown(std::u16string_view text)
{
    return to_utf8_replacing(text);
}

Error error_at(std::size_t line_number, std::string_view message)
{
    return Error::formatted(ErrorKind::InvalidArgument, "line {}: {}", line_number, message);
}

ErrorOr<std::u16string> decode_file(std::string_view bytes)
{
    if (bytes.starts_with("\xFF\xFE")) {
        bytes.remove_prefix(2);
        if (bytes.size() % 2 != 0)
            return Error::from_string("UTF-16 text with an odd number of bytes", ErrorKind::InvalidArgument);
        std::u16string text(bytes.size() / 2, u'\0');
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(text.data(), bytes.data(), bytes.size());
        } else {
            for (std::size_t i = 0; i < text.size(); ++i) {
                auto low = static_cast<unsigned char>(bytes[2 * i]);
                auto high = static_cast<unsigned char>(bytes[2 * i + 1]);
                text[i] = static_cast<char16_t>(low | high << 8);
            }
        }
        return text;
    }
    if (bytes.starts_with("\xFE\xFF"))
        return Error::from_string("UTF-16 big-endian text is not supported", ErrorKind::InvalidArgument);
    if (bytes.starts_with("\xEF\xBB\xBF"))
        bytes.remove_prefix(3);
    auto text = to_utf16(bytes);
    if (!text.is_error())
        return text;
    // Only now look for the line at fault, so that the common case decodes in one pass.
    std::size_t line_number = 1;
    while (true) {
        auto end = bytes.find('\n');
        if (to_utf16(bytes.substr(0, end)).is_error() || end == std::string_view::npos)
            return error_at(line_number, "invalid UTF-8");
        bytes.remove_prefix(end + 1);
        ++line_number;
    }
}

std::vector<std::u16string_view> split_lines(std::u16string_view text)
{
    // Some exports end in NUL characters; they are not part of the text.
    while (!text.empty() && text.back() == u'\0')
        text.remove_suffix(1);
    std::vector<std::u16string_view> lines;
    lines.reserve(text.size() / 32);
    // Line feeds are looked for by memchr among the text's bytes, many times faster than a loop over
    // its units; a 0x0A byte that is only half of another unit is passed over.
    auto const* bytes = reinterpret_cast<unsigned char const*>(text.data());
    auto const byte_count = text.size() * sizeof(char16_t);
    std::size_t start = 0; // the line's first unit
    std::size_t from = 0; // the byte to look on from
    while (true) {
        auto const* found = from < byte_count
            ? static_cast<unsigned char const*>(std::memchr(bytes + from, '\n', byte_count - from))
            : nullptr;
        auto end = found ? static_cast<std::size_t>(found - bytes) / sizeof(char16_t) : text.size();
        if (found && text[end] != u'\n') {
            from = static_cast<std::size_t>(found - bytes) + 1;
            continue;
        }
        auto line = text.substr(start, end - start);
        if (!line.empty() && line.back() == u'\r')
            line.remove_suffix(1);
        lines.push_back(line);
        if (!found)
            break;
        start = end + 1;
        from = start * sizeof(char16_t);
    }
    return lines;
}

class Parser {
public:
    Parser(std::vector<std::u16string_view> lines, std::size_t file_size)
        : m_lines(std::move(lines))
        , m_contents(file_size)
        , m_arena(m_contents.arena.get())
    {
    }

    ErrorOr<RegFileContents> run();

private:
    ErrorOr<void> parse_key_line(std::u16string_view line, std::size_t line_number);
    ErrorOr<void> parse_value_line(std::size_t& index);
    ErrorOr<void> parse_hex_bytes(std::u16string_view first, std::size_t& index);
    ErrorOr<RegFileKey*> root_named(std::u16string_view name, std::size_t line_number);
    ErrorOr<void> text_from_8bit(ValueType type, std::size_t line_number);
    std::size_t value_lines_after(std::size_t index) const;
    std::u16string_view stored(std::u16string_view text);
    std::span<std::uint8_t const> stored_bytes(std::span<std::uint8_t const> bytes);
    std::span<std::uint8_t const> stored_text(std::u16string_view text);

    std::vector<std::u16string_view> m_lines;
    Format m_format { Format::Version5 }; // set from the header
    RegFileContents m_contents;
    std::pmr::memory_resource* m_arena;
    std::vector<std::u16string_view> m_parts; // reused by every key line
    std::u16string m_text; // reused by every quoted text
    std::u16string m_folded; // reused by every name folded
    // The path the last section walked: its root, its names as written and the key of each.
    RegFileKey const* m_walked_root { nullptr };
    std::vector<std::u16string_view> m_walked_names;
    std::vector<RegFileKey*> m_walked_keys;
    std::u16string m_joined; // reused by every hex value, so that long ones do not allocate anew
    std::vector<std::uint8_t> m_bytes; // reused by every value's bytes but a text's
    bool m_in_section { false };
    // The key the current section adds to; none in a deleted section or one under a dropped root.
    RegFileKey* m_current { nullptr };
};

// Reads the quoted text that starts at `start` into `text` (reusing its buffer) and answers the
// position just past the closing quote.
ErrorOr<std::size_t> read_quoted(
    std::u16string_view line, std::size_t start, std::size_t line_number, std::u16string& text)
{
    text.clear();
    // Most texts have no escapes: find the end first so the text is copied in one go.
    auto plain_end = start + 1;
    while (plain_end < line.size() && line[plain_end] != u'"' && line[plain_end] != u'\\')
        ++plain_end;
    if (plain_end < line.size() && line[plain_end] == u'"') {
        text.assign(line.substr(start + 1, plain_end - start - 1));
        return plain_end + 1;
    }
    for (std::size_t i = start + 1; i < line.size(); ++i) {
        char16_t c = line[i];
        if (c == u'"')
            return i + 1;
        if (c == u'\\') {
            if (i + 1 == line.size())
                break;
            char16_t escaped = line[++i];
            if (escaped != u'\\' && escaped != u'"')
                return error_at(line_number, fmt::format("unknown escape `\\{}`", shown({ &line[i], 1 })));
            c = escaped;
        }
        text.push_back(c);
    }
    return error_at(line_number, "unterminated text");
}

void finish_tree(RegFileKey& key)
{
    key.ordered_children.clear();
    key.ordered_children.reserve(key.children.size());
    for (auto& [folded, child] : key.children) {
        finish_tree(child);
        key.ordered_children.push_back(&child);
    }
}

// A copy of `bytes` in the arena.
std::span<std::uint8_t const> Parser::stored_bytes(std::span<std::uint8_t const> bytes)
{
    if (bytes.empty())
        return {};
    auto* copy = std::pmr::polymorphic_allocator<std::uint8_t>(m_arena).allocate(bytes.size());
    std::ranges::copy(bytes, copy);
    return { copy, bytes.size() };
}

// `text` in the arena as a text value holds it: UTF-16LE with a terminating NUL.
std::span<std::uint8_t const> Parser::stored_text(std::u16string_view text)
{
    auto size = text.size() * 2 + 2;
    auto* out = std::pmr::polymorphic_allocator<std::uint8_t>(m_arena).allocate(size);
    auto* end = out;
    for (auto unit : text) {
        *end++ = static_cast<std::uint8_t>(unit & 0xFF);
        *end++ = static_cast<std::uint8_t>(unit >> 8);
    }
    *end++ = 0;
    *end = 0;
    return { out, size };
}

// How many lines after `index` and before the next section could be values.
std::size_t Parser::value_lines_after(std::size_t index) const
{
    std::size_t count = 0;
    for (++index; index < m_lines.size(); ++index) {
        auto line = trim_leading(m_lines[index]);
        if (line.starts_with(u'['))
            break;
        if (line.starts_with(u'"') || line.starts_with(u'@'))
            ++count;
    }
    return count;
}

// A copy of `text` in the arena.
std::u16string_view Parser::stored(std::u16string_view text)
{
    if (text.empty())
        return {};
    auto* copy = std::pmr::polymorphic_allocator<char16_t>(m_arena).allocate(text.size());
    std::ranges::copy(text, copy);
    return { copy, text.size() };
}

ErrorOr<RegFileContents> Parser::run()
{
    if (m_lines.empty())
        return error_at(1, "missing header \"Windows Registry Editor Version 5.00\"");
    auto header = trim(m_lines[0]);
    if (header == HEADER_VERSION_5)
        m_format = Format::Version5;
    else if (header == HEADER_VERSION_4)
        m_format = Format::Version4;
    else
        return error_at(1, "missing header \"Windows Registry Editor Version 5.00\"");

    for (std::size_t index = 1; index < m_lines.size(); ++index) {
        auto line = trim(m_lines[index]);
        if (line.empty() || line.front() == u';')
            continue;
        if (line.front() == u'[') {
            TRY(parse_key_line(line, index + 1));
            // The list is sized for the section at once: the lists it would outgrow, one after
            // another, stay taken in the arena.
            if (m_current)
                m_current->values.reserve(m_current->values.size() + value_lines_after(index));
            continue;
        }
        if (line.front() == u'"' || line.front() == u'@') {
            TRY(parse_value_line(index));
            continue;
        }
        return error_at(index + 1, "unrecognised line");
    }
    finish_tree(m_contents.local_machine);
    finish_tree(m_contents.current_user);
    return std::move(m_contents);
}

ErrorOr<RegFileKey*> Parser::root_named(std::u16string_view name, std::size_t line_number)
{
    if (equals_ignoring_case(name, "HKEY_LOCAL_MACHINE") || equals_ignoring_case(name, "HKLM"))
        return &m_contents.local_machine;
    if (equals_ignoring_case(name, "HKEY_CURRENT_USER") || equals_ignoring_case(name, "HKCU"))
        return &m_contents.current_user;
    for (auto other : { "HKEY_CLASSES_ROOT", "HKCR", "HKEY_USERS", "HKU", "HKEY_CURRENT_CONFIG", "HKCC" }) {
        if (equals_ignoring_case(name, other))
            return static_cast<RegFileKey*>(nullptr);
    }
    return error_at(line_number, fmt::format("unknown root key `{}`", shown(name)));
}

ErrorOr<void> Parser::parse_key_line(std::u16string_view line, std::size_t line_number)
{
    auto close = line.rfind(u']');
    if (close == std::u16string_view::npos)
        return error_at(line_number, "unterminated key name");
    if (!trim(line.substr(close + 1)).empty())
        return error_at(line_number, "unexpected text after the key name");
    auto path = line.substr(1, close - 1);
    bool deletion = path.starts_with(u'-');
    if (deletion)
        path.remove_prefix(1);

    auto& parts = m_parts;
    parts.clear();
    for (std::u16string_view rest = path;;) {
        auto end = rest.find(u'\\');
        parts.push_back(rest.substr(0, end));
        if (end == std::u16string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    for (auto part : parts) {
        if (part.empty())
            return error_at(line_number, fmt::format("empty key name in `{}`", shown(path)));
    }
    if (parts.size() > MAX_KEY_DEPTH)
        return error_at(line_number, fmt::format("key nested deeper than {} levels", MAX_KEY_DEPTH));

    m_in_section = true;
    m_current = nullptr;
    auto* key = TRY(root_named(parts.front(), line_number));
    if (key == nullptr)
        return {};

    if (deletion) {
        // The keys remembered for the next section may be among those deleted.
        m_walked_root = nullptr;
        m_walked_names.clear();
        m_walked_keys.clear();
        // A root cannot be deleted; a path that does not exist has nothing to delete.
        if (parts.size() == 1)
            return {};
        for (std::size_t i = 1; i + 1 < parts.size(); ++i) {
            auto child = key->children.find(fold_registry_name(parts[i], {}, m_folded));
            if (child == key->children.end())
                return {};
            key = &child->second;
        }
        if (auto child = key->children.find(fold_registry_name(parts.back(), {}, m_folded));
            child != key->children.end())
            key->children.erase(child);
        return {};
    }

    // Sections follow one another with mostly the same path: start below the part of it that the
    // last section walked, written the same way.
    std::size_t walked = 0;
    if (m_walked_root == key) {
        while (walked < m_walked_keys.size() && walked + 1 < parts.size()
            && m_walked_names[walked] == parts[walked + 1])
            ++walked;
    }
    m_walked_root = key;
    m_walked_names.resize(walked);
    m_walked_keys.resize(walked);
    if (walked > 0)
        key = m_walked_keys.back();

    for (std::size_t i = walked + 1; i < parts.size(); ++i) {
        auto folded = fold_registry_name(parts[i], {}, m_folded);
        auto child = key->children.lower_bound(folded);
        if (child == key->children.end() || child->first != folded) {
            auto name = stored(parts[i]);
            // Names written upper-cased serve as their own folded form.
            child = key->children.try_emplace(child, folded == name ? name : stored(folded));
            child->second.name = name;
        }
        key = &child->second;
        m_walked_names.push_back(parts[i]);
        m_walked_keys.push_back(key);
    }
    m_current = key;
    return {};
}

ErrorOr<void> Parser::parse_hex_bytes(std::u16string_view first, std::size_t& index)
{
    std::size_t line_number = index + 1;
    auto& joined = m_joined;
    joined.assign(trim_trailing(first));
    while (!joined.empty() && joined.back() == u'\\') {
        joined.pop_back();
        if (index + 1 >= m_lines.size())
            return error_at(line_number, "hex data continued past the end of the file");
        ++index;
        joined += trim(m_lines[index]);
    }

    // Bytes of one or two hex digits separated by commas, blanks allowed around each; a trailing
    // comma is allowed too. Long values run to thousands of bytes, so this is a plain scan.
    auto& bytes = m_bytes;
    bytes.clear();
    std::u16string_view rest = trim(joined);
    if (rest.empty())
        return {};
    bytes.reserve(rest.size() / 3 + 1);
    std::size_t i = 0;
    auto skip_blanks = [&] {
        while (i < rest.size() && is_blank(rest[i]))
            ++i;
    };
    auto bad_byte = [&](std::size_t start) {
        auto end = rest.find(u',', start);
        return error_at(
            line_number, fmt::format("invalid hex byte `{}`", shown(trim(rest.substr(start, end - start)))));
    };
    while (true) {
        // Exports write every byte as two digits and a comma; take those without the general path.
        while (i + 2 < rest.size() && rest[i + 2] == u',') {
            int high = hex_digit_value(rest[i]);
            int low = hex_digit_value(rest[i + 1]);
            if (high < 0 || low < 0)
                break;
            bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
            i += 3;
        }
        skip_blanks();
        std::size_t start = i;
        int value = 0;
        int digits = 0;
        for (int digit; i < rest.size() && (digit = hex_digit_value(rest[i])) >= 0; ++i, ++digits)
            value = value << 4 | digit;
        skip_blanks();
        bool at_end = i == rest.size();
        if (digits == 0 && at_end && !bytes.empty())
            break;
        if (digits == 0 || digits > 2 || (!at_end && rest[i] != u','))
            return bad_byte(start);
        bytes.push_back(static_cast<std::uint8_t>(value));
        if (at_end)
            break;
        ++i;
    }
    return {};
}

ErrorOr<void> Parser::text_from_8bit(ValueType type, std::size_t line_number)
{
    if (m_format != Format::Version4)
        return {};
    if (type != ValueType::String && type != ValueType::ExpandString && type != ValueType::MultiString)
        return {};
    std::string_view bytes(reinterpret_cast<char const*>(m_bytes.data()), m_bytes.size());
    auto text = to_utf16(bytes);
    if (text.is_error())
        return error_at(line_number, "invalid UTF-8 in a text value");
    m_bytes.clear();
    append_utf16le(m_bytes, text.value());
    return {};
}

ErrorOr<void> Parser::parse_value_line(std::size_t& index)
{
    std::size_t line_number = index + 1;
    auto line = trim_leading(m_lines[index]);
    if (!m_in_section)
        return error_at(line_number, "value outside a key");

    std::u16string_view name; // folded
    std::size_t position = 1;
    if (line.front() == u'"') {
        position = TRY(read_quoted(line, 0, line_number, m_text));
        name = fold_registry_name(m_text, {}, m_folded);
    }
    while (position < line.size() && is_blank(line[position]))
        ++position;
    if (position == line.size() || line[position] != u'=')
        return error_at(line_number, "expected `=` after the value name");
    auto data = trim_leading(line.substr(position + 1));

    // The data are read into m_text (a text) or m_bytes (all else), and go to the arena only once it
    // is clear that a key keeps them.
    ValueType type { ValueType::None };
    bool quoted = data.starts_with(u'"');
    if (quoted) {
        auto end = TRY(read_quoted(data, 0, line_number, m_text));
        if (!trim(data.substr(end)).empty())
            return error_at(line_number, "unexpected text after the value");
        type = ValueType::String;
    } else if (trim(data) == u"-") {
        if (m_current)
            std::erase_if(m_current->values, [&](auto const& entry) { return entry.folded_name == name; });
        return {};
    } else if (starts_with_ignoring_case(data, "dword:")) {
        auto digits = trim(data.substr(6));
        auto number = parse_hex32(digits);
        if (!number)
            return error_at(line_number, fmt::format("invalid dword value `{}`", shown(digits)));
        type = ValueType::Dword;
        m_bytes.clear();
        for (int shift = 0; shift < 32; shift += 8)
            m_bytes.push_back(static_cast<std::uint8_t>(*number >> shift & 0xFF));
    } else if (starts_with_ignoring_case(data, "hex:")) {
        type = ValueType::Binary;
        TRY(parse_hex_bytes(data.substr(4), index));
    } else if (starts_with_ignoring_case(data, "hex(")) {
        auto close = data.find(u')');
        auto number
            = close == std::u16string_view::npos ? std::nullopt : parse_hex32(data.substr(4, close - 4));
        if (!number || close + 1 >= data.size() || data[close + 1] != u':')
            return error_at(
                line_number, fmt::format("invalid value type in `{}`", shown(data.substr(0, 16))));
        type = static_cast<ValueType>(*number);
        TRY(parse_hex_bytes(data.substr(close + 2), index));
        TRY(text_from_8bit(type, line_number));
    } else {
        return error_at(line_number, "unrecognised value data");
    }

    if (!m_current)
        return {};
    auto bytes = quoted ? stored_text(m_text) : stored_bytes(m_bytes);
    for (auto& entry : m_current->values) {
        if (entry.folded_name == name) {
            entry.type = type;
            entry.data = bytes;
            return {};
        }
    }
    m_current->values.push_back(RegFileValue { stored(name), type, bytes });
    return {};
}

}

ErrorOr<RegFileContents> parse_reg_file(std::string_view bytes)
{
    auto text = TRY(decode_file(bytes));
    Parser parser(split_lines(text), bytes.size());
    return parser.run();
}

}
