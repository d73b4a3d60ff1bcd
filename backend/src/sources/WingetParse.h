#pragma once

#include <records/Package.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marl::json {
class Value;
}

namespace marl::sources {

// Readers of what winget prints for a console (column tables, `show` blocks) and of the JSON that
// the winget source's PowerShell scripts print. Pure functions of text: they never fail, input that
// does not fit gives fewer records or none.

enum class Installed : bool {
    No,
    Yes,
};

// One data row of a winget table. `id` is never empty; `available` is present only when the
// table has an Available column and the row's cell there is not empty.
struct WingetRow {
    std::string name;
    std::string id;
    std::string version;
    std::optional<std::string> available;

    bool operator==(WingetRow const&) const = default;
};

// The output split at LF with one CR before each LF dropped, each line reduced to what its last
// carriage-return redraw left, escape sequences removed, and the end trimmed. A text ending in LF
// ends with an empty line.
std::vector<std::string> clean_output_lines(std::string_view text);

// Screen columns of `text`: two for an East Asian wide or fullwidth character, one for any other.
std::size_t display_width(std::string_view text);

// The first blank-free word of the cell that runs from display column `start` to `end` of `line`.
std::string column_token(std::string_view line, std::size_t start, std::size_t end);

// The data rows of every table in `text`: the first one and any later table with its own header
// and dashes line. Headers, dashes lines, footers and captions are never rows.
std::vector<WingetRow> parse_winget_table(std::string_view text);

std::optional<records::Package> package_from_row(WingetRow const& row, Installed installed);
std::vector<records::Package> winget_table_packages(std::string_view text, Installed installed);

// Windows PowerShell's ConvertTo-Json output: an array of objects, one bare object for a single
// result, or nothing. Invalid JSON reads as no packages.
std::vector<records::Package> packages_from_json(std::string_view text, Installed installed);
std::optional<records::Package> package_from_json_object(json::Value const& value, Installed installed);

// The "Found Name [Id]" line and the "Key: value" lines of `winget show`; none when no line
// carried anything.
std::optional<records::Package> parse_winget_show(std::string_view text, std::string_view id);

}
