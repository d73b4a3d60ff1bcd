/*
 * Reads bucket names out of two Scoop listings and decides, from the folders on disk, which bucket
 * an id still needs. The two parsers work on text alone, while find_needed_bucket looks under a
 * root that scoop_root supplies unless the caller passes one. The file checks and the folder
 * listing report trouble through error codes, so a path that cannot be examined counts as absent
 * instead of raising a filesystem exception.
 */
#include <sources/ScoopBuckets.h>

#include <core/Text.h>
#include <core/Utf8.h>
#include <platform/Environment.h>
#include <platform/Files.h>

#include <system_error>

namespace marl::sources {

namespace {

// The result is a view into `text`. Malformed bytes count as part of the word, and text that
// starts with white space gives an empty word, so the bucket parsers trim first.
std::string_view first_word(std::string_view text)
{
    for (auto c : utf8_code_points(text)) {
        if (c.well_formed && is_white_space(c.value))
            return text.substr(0, c.offset);
    }
    return text;
}

bool contains_white_space(std::string_view text)
{
    // The first word is shorter than the text exactly when it stopped at white space: "my bucket"
    // gives 2 against 9.
    return first_word(text).size() != text.size();
}

bool is_file(std::filesystem::path const& path)
{
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

bool is_folder(std::filesystem::path const& path)
{
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

}

std::vector<std::string> parse_scoop_bucket_list(std::string_view output)
{
    auto lines = split_lines(strip_byte_order_mark(output));
    std::size_t first_row = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (trim_white_space(lines[i]).starts_with("----")) {
            first_row = i + 1;
            break;
        }
    }

    std::vector<std::string> names;
    for (std::size_t i = first_row; i < lines.size(); ++i) {
        auto row = trim_white_space(lines[i]);
        if (row.empty())
            continue;
        auto word = first_word(row);
        if (word == "Name")
            continue;
        names.emplace_back(word);
    }
    return names;
}

std::vector<std::string> parse_scoop_known_buckets(std::string_view output)
{
    std::vector<std::string> names;
    for (auto line : split_lines(strip_byte_order_mark(output))) {
        auto trimmed = trim_white_space(line);
        if (!trimmed.empty() && !contains_white_space(trimmed))
            names.emplace_back(trimmed);
    }
    return names;
}

std::optional<std::filesystem::path> scoop_root()
{
    // An empty or malformed SCOOP does not end the search; it falls through to USERPROFILE.
    if (auto scoop = platform::environment_variable("SCOOP");
        scoop && !scoop->empty() && is_valid_utf8(*scoop))
        return platform::path_from_text(*scoop);
    if (auto profile = platform::environment_variable("USERPROFILE"); profile && is_valid_utf8(*profile))
        return platform::path_from_text(*profile) / "scoop";
    return std::nullopt;
}

std::optional<std::string> find_needed_bucket(std::string_view id)
{
    return find_needed_bucket(id, scoop_root());
}

std::optional<std::string> find_needed_bucket(
    std::string_view id, std::optional<std::filesystem::path> const& root)
{
    if (!root)
        return std::nullopt;
    auto buckets = *root / "buckets";

    // The text before the first slash decides alone: "extras/app" asks only whether the folder
    // "extras" exists, not whether it holds the app.
    if (auto slash = id.find('/'); slash != std::string_view::npos) {
        std::string bucket(id.substr(0, slash));
        if (is_folder(buckets / bucket))
            return std::nullopt;
        return bucket;
    }

    std::error_code error;
    std::filesystem::directory_iterator entries(buckets, error);
    if (error)
        return "extras";

    // The id becomes part of a file name only; one that could name a place outside a bucket
    // folder (a path separator, or a drive) names no manifest.
    bool probe = id.find_first_of("\\:") == std::string_view::npos;
    std::string manifest = std::string(id) + ".json";
    // A failed increment reports through `error`, and the search ends with the folders seen so
    // far.
    for (auto it = entries; probe && it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error)
            break;
        auto const& folder = it->path();
        if (!is_folder(folder))
            continue;
        // A manifest may lie in the bucket's "bucket" subfolder or at its top, so both places are
        // tried.
        if (is_file(folder / "bucket" / manifest) || is_file(folder / manifest))
            return std::nullopt;
    }
    return "extras";
}

}
