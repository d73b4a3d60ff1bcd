#include <sources/WingetParse.h>

#include <core/Text.h>
#include <core/Utf8.h>
#include <records/NameOrder.h>

#include <json/Value.h>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <limits>

namespace marl::sources {

namespace {

constexpr std::size_t TO_END = std::numeric_limits<std::size_t>::max();

std::string_view trim_end(std::string_view text)
{
    auto const* bytes = reinterpret_cast<std::uint8_t const*>(text.data());
    auto end = static_cast<std::int32_t>(text.size());
    while (end > 0) {
        std::int32_t before = end;
        UChar32 c;
        U8_PREV_OR_FFFD(bytes, 0, before, c);
        if (!is_white_space(static_cast<char32_t>(c)))
            break;
        end = before;
    }
    return text.substr(0, static_cast<std::size_t>(end));
}

std::optional<std::string> non_empty(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    return std::string(text);
}

std::size_t char_width(char32_t c)
{
    // Nothing below U+1100 is wide or fullwidth; skipping the property lookup there keeps
    // Latin rows cheap.
    if (c < 0x1100)
        return 1;
    auto const width = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_EAST_ASIAN_WIDTH);
    return width == U_EA_WIDE || width == U_EA_FULLWIDTH ? 2 : 1;
}

// Maps the display columns of one line to byte offsets. winget pads its cells by screen width, so a
// cell is the run of characters whose first column lies inside the cell's column range.
class ColumnMap {
public:
    void reset(std::string_view line)
    {
        m_line = line;
        m_ascii = is_ascii(line);
        if (m_ascii)
            return;
        m_bytes.clear();
        m_columns.clear();
        std::size_t column = 0;
        for (auto c : utf8_code_points(line)) {
            m_bytes.push_back(c.offset);
            m_columns.push_back(column);
            column += char_width(c.value);
        }
        m_bytes.push_back(line.size());
        m_columns.push_back(column);
    }

    std::size_t width() const { return m_ascii ? m_line.size() : m_columns.back(); }

    // Index of the first character that starts at or after `column`.
    std::size_t index_at(std::size_t column) const
    {
        if (m_ascii)
            return std::min(column, m_line.size());
        auto const found = std::lower_bound(m_columns.begin(), m_columns.end(), column);
        if (found == m_columns.end())
            return m_columns.size() - 1;
        return static_cast<std::size_t>(found - m_columns.begin());
    }

    std::size_t byte_at(std::size_t index) const { return m_ascii ? index : m_bytes[index]; }

    std::string_view cell(std::size_t start, std::size_t end) const
    {
        if (start >= end)
            return {};
        auto const from = byte_at(index_at(start));
        auto const to = byte_at(index_at(end));
        return m_line.substr(from, to - from);
    }

    // Whether a cell boundary at `column` falls between characters with a blank before it, as it
    // does in every row winget pads. A character straddling the boundary fails too.
    bool blank_before(std::size_t column) const
    {
        auto const index = index_at(column);
        if (index == 0)
            return true;
        return m_line[byte_at(index - 1)] == ' ';
    }

private:
    std::string_view m_line;
    bool m_ascii { true };
    std::vector<std::size_t> m_bytes;
    std::vector<std::size_t> m_columns;
};

std::string_view first_word(std::string_view cell)
{
    auto const start = cell.find_first_not_of(' ');
    if (start == std::string_view::npos)
        return {};
    cell.remove_prefix(start);
    return cell.substr(0, cell.find(' '));
}

// winget writes a version it can only bound as "< 2.0" or "> 2.0"; the sign alone is no version.
std::string version_token(std::string_view cell)
{
    auto const first = first_word(cell);
    if (first != "<" && first != ">")
        return std::string(first);
    cell.remove_prefix(static_cast<std::size_t>(first.data() + first.size() - cell.data()));
    auto const second = first_word(cell);
    if (second.empty())
        return std::string(first);
    std::string version;
    version.reserve(first.size() + 1 + second.size());
    version.append(first);
    version.push_back(' ');
    version.append(second);
    return version;
}

bool is_separator(std::string_view line)
{
    auto const trimmed = trim_white_space(line);
    if (trimmed.size() < 3)
        return false;
    auto const dashes = static_cast<std::size_t>(std::count(trimmed.begin(), trimmed.end(), '-'));
    return dashes * 5 >= trimmed.size() * 4;
}

// Summary lines under a table: "2 upgrades available.", "1 package(s) are pinned and need to be
// explicitly upgraded." and the like begin with a count and end with a full stop.
bool is_footer(std::string_view trimmed)
{
    std::size_t digits = 0;
    while (digits < trimmed.size() && trimmed[digits] >= '0' && trimmed[digits] <= '9')
        ++digits;
    return digits > 0 && digits < trimmed.size() && trimmed[digits] == ' ' && trimmed.back() == '.';
}

// The sentence that introduces a second table ("The following packages have an upgrade available,
// but require explicit targeting for upgrade:") ends with a colon; no row does.
bool is_caption(std::string_view trimmed)
{
    return trimmed.back() == ':';
}

struct Columns {
    std::size_t name { 0 };
    std::size_t id { 0 };
    std::size_t version { 0 };
    std::optional<std::size_t> available;
    std::optional<std::size_t> source;

    std::size_t version_end() const { return available.value_or(source.value_or(TO_END)); }
    std::size_t available_end() const { return source.value_or(TO_END); }
};

std::optional<Columns> read_header(std::string_view header)
{
    auto const lower = records::lower_name(header);
    auto position = [&](std::string_view label) -> std::optional<std::size_t> {
        auto const found = lower.find(label);
        if (found == std::string::npos)
            return std::nullopt;
        return display_width(std::string_view(lower).substr(0, found));
    };
    auto const id = position("id");
    auto const version = position("version");
    if (!id || !version)
        return std::nullopt;
    return Columns { position("name").value_or(0), *id, *version, position("available"), position("source") };
}

bool is_aligned(ColumnMap const& map, Columns const& columns)
{
    auto fits = [&](std::optional<std::size_t> column) {
        return !column || *column == 0 || *column >= map.width() || map.blank_before(*column);
    };
    return fits(columns.name) && fits(columns.id) && fits(columns.version) && fits(columns.available)
        && fits(columns.source);
}

// One data row, its cells still pointing into the cleaned output.
struct RowView {
    std::string_view name;
    std::string_view id;
    std::string version;
    std::string_view available;
};

template<class OnRow>
void read_rows(std::vector<std::string_view> const& lines, std::size_t first, std::size_t stop,
    Columns const& columns, OnRow& on_row)
{
    ColumnMap map;
    for (auto index = first; index < stop; ++index) {
        auto const line = lines[index];
        auto const trimmed = trim_white_space(line);
        if (trimmed.empty() || is_footer(trimmed) || is_caption(trimmed))
            continue;
        map.reset(line);
        if (!is_aligned(map, columns))
            continue;
        auto const id = trim_white_space(map.cell(columns.id, columns.version));
        if (id.empty())
            continue;
        RowView row { trim_white_space(map.cell(columns.name, columns.id)), id,
            version_token(map.cell(columns.version, columns.version_end())), {} };
        if (columns.available)
            row.available = first_word(map.cell(*columns.available, columns.available_end()));
        on_row(std::move(row));
    }
}

// The cleaned lines as views: into the text itself where nothing had to be cut out of the middle
// of a line, into `storage` where escape sequences were. Large tables then cost no copy per line.
struct CleanLines {
    std::vector<std::string_view> lines;
    std::deque<std::string> storage;
};

CleanLines clean_lines(std::string_view text)
{
    CleanLines result;
    std::size_t start = 0;
    while (true) {
        auto const lf = text.find('\n', start);
        auto piece = text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
        // A CR that ends the line belongs to a CR LF line end, not to a redraw.
        if (lf != std::string_view::npos && piece.ends_with('\r'))
            piece.remove_suffix(1);
        if (auto const cr = piece.rfind('\r'); cr != std::string_view::npos)
            piece.remove_prefix(cr + 1);

        if (piece.find('\x1b') == std::string_view::npos) {
            result.lines.push_back(trim_end(piece));
        } else {
            auto& line = result.storage.emplace_back();
            line.reserve(piece.size());
            std::size_t i = 0;
            while (i < piece.size()) {
                auto const escape = piece.find('\x1b', i);
                if (escape == std::string_view::npos) {
                    line.append(piece.substr(i));
                    break;
                }
                line.append(piece.substr(i, escape - i));
                auto j = escape + 1;
                while (j < piece.size()
                    && !((piece[j] >= 'A' && piece[j] <= 'Z') || (piece[j] >= 'a' && piece[j] <= 'z')))
                    ++j;
                i = j + 1;
            }
            line.resize(trim_end(line).size());
            result.lines.push_back(line);
        }

        if (lf == std::string_view::npos)
            break;
        start = lf + 1;
    }
    return result;
}

// Calls `on_row` with every data row of every table in `text`, in output order.
template<class OnRow> void for_each_row(std::string_view text, OnRow on_row)
{
    auto const cleaned = clean_lines(text);
    auto const& lines = cleaned.lines;
    std::vector<std::size_t> separators;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        if (is_separator(lines[index]))
            separators.push_back(index);
    }
    // Without a header above the first dashes line there is nothing to read the columns from.
    if (separators.empty() || separators.front() == 0)
        return;

    for (std::size_t table = 0; table < separators.size(); ++table) {
        auto const separator = separators[table];
        auto stop = lines.size();
        if (table + 1 < separators.size()) {
            // The next table's header (the line right above its dashes) is not a row of this one.
            stop = separators[table + 1];
            if (stop > separator + 1 && !trim_white_space(lines[stop - 1]).empty())
                --stop;
        }
        if (separator == 0)
            continue;
        auto const columns = read_header(lines[separator - 1]);
        if (!columns)
            continue;
        read_rows(lines, separator + 1, stop, *columns, on_row);
    }
}

}

std::vector<std::string> clean_output_lines(std::string_view text)
{
    auto const cleaned = clean_lines(text);
    return { cleaned.lines.begin(), cleaned.lines.end() };
}

std::size_t display_width(std::string_view text)
{
    if (is_ascii(text))
        return text.size();
    std::size_t width = 0;
    for (auto c : utf8_code_points(text))
        width += char_width(c.value);
    return width;
}

std::string column_token(std::string_view line, std::size_t start, std::size_t end)
{
    ColumnMap map;
    map.reset(line);
    return std::string(first_word(map.cell(start, end)));
}

std::vector<WingetRow> parse_winget_table(std::string_view text)
{
    std::vector<WingetRow> rows;
    for_each_row(text, [&](RowView row) {
        rows.push_back(
            { std::string(row.name), std::string(row.id), std::move(row.version), non_empty(row.available) });
    });
    return rows;
}

std::optional<records::Package> package_from_row(WingetRow const& row, Installed installed)
{
    if (row.id.empty())
        return std::nullopt;
    auto package
        = records::new_package(row.id, row.name.empty() ? row.id : row.name, records::Source::Winget);
    package.version = non_empty(row.version);
    if (row.available)
        package.available_version = non_empty(*row.available);
    package.installed = installed == Installed::Yes;
    return package;
}

std::vector<records::Package> winget_table_packages(std::string_view text, Installed installed)
{
    // Straight from the cells to the records: a 5,000-row installed list is read on every refresh.
    std::vector<records::Package> packages;
    packages.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    for_each_row(text, [&](RowView row) {
        auto& package = packages.emplace_back();
        package.id = std::string(row.id);
        package.name = std::string(row.name.empty() ? row.id : row.name);
        package.source = records::Source::Winget;
        if (!row.version.empty())
            package.version = std::move(row.version);
        package.available_version = non_empty(row.available);
        package.installed = installed == Installed::Yes;
    });
    return packages;
}

std::vector<records::Package> packages_from_json(std::string_view text, Installed installed)
{
    auto const trimmed = trim_white_space(strip_byte_order_mark(text));
    if (trimmed.empty())
        return {};
    auto parsed = json::parse_value(trimmed);
    if (parsed.is_error())
        return {};
    auto const& value = parsed.value();
    std::vector<records::Package> packages;
    auto add = [&](json::Value const& element) {
        if (auto package = package_from_json_object(element, installed))
            packages.push_back(std::move(*package));
    };
    if (auto const* array = value.if_array()) {
        for (auto const& element : *array)
            add(element);
    } else if (!value.is_null()) {
        // ConvertTo-Json writes a single result as a bare object, not as an array of one.
        add(value);
    }
    return packages;
}

std::optional<records::Package> package_from_json_object(json::Value const& value, Installed installed)
{
    auto text = [&](std::string_view key) -> std::string_view {
        auto const* member = value.find(key);
        if (!member)
            return {};
        auto const* string = member->if_string();
        return string ? std::string_view(*string) : std::string_view();
    };
    auto name = text("Name");
    auto id = text("Id");
    if (id.empty())
        id = name;
    if (id.empty())
        return std::nullopt;
    if (name.empty())
        name = id;
    auto package = records::new_package(std::string(id), std::string(name), records::Source::Winget);
    package.version = non_empty(text("Version"));
    package.available_version = non_empty(text("Available"));
    // The installed-list script prints the package's source, which fills the publisher field.
    package.publisher = non_empty(text("Source"));
    package.installed = installed == Installed::Yes;
    return package;
}

std::optional<records::Package> parse_winget_show(std::string_view text, std::string_view id)
{
    auto package = records::new_package(std::string(id), std::string(id), records::Source::Winget);
    bool found = false;
    for (auto const& cleaned : clean_output_lines(text)) {
        auto const line = trim_white_space(cleaned);
        if (line.starts_with("Found ")) {
            auto const rest = line.substr(6);
            if (auto const bracket = rest.rfind(" ["); bracket != std::string_view::npos) {
                // An empty name would leave the app without a title; the id stands in for it.
                if (auto const name = trim_white_space(rest.substr(0, bracket)); !name.empty())
                    package.name = std::string(name);
                found = true;
            }
            continue;
        }
        auto const colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        auto const key = trim_white_space(line.substr(0, colon));
        auto const value = trim_white_space(line.substr(colon + 1));
        if (value.empty())
            continue;
        found = true;
        if (key == "Version")
            package.version = std::string(value);
        else if (key == "Homepage")
            package.homepage = std::string(value);
        else if (key == "Publisher")
            package.publisher = std::string(value);
        else if (key == "Description")
            package.description = std::string(value);
    }
    if (!found)
        return std::nullopt;
    return package;
}

}
