#pragma once

#include <core/Error.h>
#include <records/Package.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marl::sources {

// One row of a table that Scoop prints: its words in the order they stand on the line.
using ScoopRow = std::vector<std::string>;

// The rows after the first line that begins (past leading white space) with "----", up to the
// first blank line. Columns are not located: an empty cell shifts the later words left.
std::vector<ScoopRow> parse_scoop_table(std::string_view text);

// The words of one table line, split at runs of white space; empty for a blank line.
ScoopRow scoop_row_words(std::string_view line);

// A row of `scoop status`: name, installed version, latest version. None for fewer than three
// words, when both versions are equal, or when the row has no latest version (its manifest was
// removed).
std::optional<records::Package> scoop_update_from_row(ScoopRow const& row);

// A row of `scoop search`: name, version, bucket.
std::optional<records::Package> scoop_search_hit_from_row(ScoopRow const& row);

// The "Key : value" lines of `scoop info`; none when no line carries a value.
std::optional<records::Package> parse_scoop_info(std::string_view output, std::string const& id);

// The JSON document of `scoop export` as installed packages.
ErrorOr<std::vector<records::Package>> parse_scoop_export(std::string_view output);

// The error of an export document that does not read, after the reader's message.
Error export_parse_error(Error const& reader_error);

}
