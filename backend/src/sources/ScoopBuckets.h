#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marl::sources {

// The bucket names of `scoop bucket list` output: the first word of each row after the dashes
// line (or of every line when there is none), skipping blank rows and the header word "Name".
// A leading byte-order mark is dropped, as for every PowerShell output.
std::vector<std::string> parse_scoop_bucket_list(std::string_view output);

// The bucket names of `scoop bucket known` output: each line that is one word once trimmed,
// after a leading byte-order mark is dropped.
std::vector<std::string> parse_scoop_known_buckets(std::string_view output);

// Where Scoop keeps its apps: $SCOOP when set, valid text and not empty; else $USERPROFILE
// joined with "scoop"; else none.
std::optional<std::filesystem::path> scoop_root();

// The bucket that must be added before `id` can be installed, or none when it is there (or
// there is no Scoop root to look in). "bucket/app" names its bucket; a plain id needs
// "extras" unless an added bucket holds its manifest.
std::optional<std::string> find_needed_bucket(std::string_view id);
std::optional<std::string> find_needed_bucket(
    std::string_view id, std::optional<std::filesystem::path> const& root);

}
