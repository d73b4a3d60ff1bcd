/*
 * Turns the text that Scoop prints into package records. Tables go through parse_scoop_table,
 * which gives rows of words, and the caller then passes each row to the converter for its command,
 * since the same position means different things in `status` and `search`. The info and export
 * readers take the whole output instead. Nothing here runs a command or keeps state between calls.
 */
#include <sources/ScoopParse.h>

#include <core/Text.h>
#include <core/Utf8.h>
#include <records/ExportJson.h>
#include <records/NameOrder.h>

#include <cstdint>
#include <utility>

namespace marl::sources {

namespace {

// The length of the white-space character at `offset`, or 0 when another character stands there.
std::size_t white_space_at(std::string_view text, std::size_t offset)
{
    // The length lets the caller step over a space of several bytes, such as U+3000 with its
    // three. Malformed bytes are never white space.
    auto const c = utf8_code_point_at(text, offset);
    if (!c.well_formed || !is_white_space(c.value))
        return 0;
    return c.length;
}

}

ScoopRow scoop_row_words(std::string_view line)
{
    ScoopRow words;
    std::size_t offset = 0;
    std::size_t word_start = 0;
    bool in_word = false;
    while (offset < line.size()) {
        auto const width = white_space_at(line, offset);
        if (width > 0) {
            if (in_word)
                words.emplace_back(line.substr(word_start, offset - word_start));
            in_word = false;
            offset += width;
            continue;
        }
        if (!in_word)
            word_start = offset;
        in_word = true;
        // Stepping one byte is enough inside a word: the continuation bytes of a longer character
        // are not well formed on their own, so they cannot be taken for white space.
        ++offset;
    }
    // A word that runs to the end of the line has no white space after it to close it.
    if (in_word)
        words.emplace_back(line.substr(word_start));
    return words;
}

std::vector<ScoopRow> parse_scoop_table(std::string_view text)
{
    auto const lines = split_lines(text);
    auto line = lines.begin();
    while (line != lines.end() && !trim_white_space(*line).starts_with("----"))
        ++line;
    // Without a dashes line there is no telling rows from messages, so nothing is returned.
    if (line == lines.end())
        return {};
    std::vector<ScoopRow> rows;
    for (++line; line != lines.end(); ++line) {
        auto words = scoop_row_words(*line);
        if (words.empty())
            break;
        rows.push_back(std::move(words));
    }
    return rows;
}

// Scoop leaves the latest version empty for an app whose manifest left its bucket, and the words
// are not read by column, so the info text stands where the latest version would.
static bool latest_version_missing(ScoopRow const& row)
{
    return row.size() >= 4 && row[2] == "Manifest" && row[3] == "removed";
}

std::optional<records::Package> scoop_update_from_row(ScoopRow const& row)
{
    // The size test stands first because the others read row[1] and row[2]. "git 2.40 2.41" is an
    // update from 2.40 to 2.41, "git 2.40 2.40" is none, and "git 2.40 Manifest removed" would
    // otherwise offer "Manifest" as a version.
    if (row.size() < 3 || row[1] == row[2] || latest_version_missing(row))
        return std::nullopt;
    auto package = records::new_package(row[0], row[0], records::Source::Scoop);
    package.version = row[1];
    package.available_version = row[2];
    package.installed = true;
    return package;
}

std::optional<records::Package> scoop_search_hit_from_row(ScoopRow const& row)
{
    if (row.empty())
        return std::nullopt;
    auto package = records::new_package(row[0], row[0], records::Source::Scoop);
    if (row.size() > 1)
        package.version = row[1];
    if (row.size() > 2)
        package.publisher = row[2];
    return package;
}

std::optional<records::Package> parse_scoop_info(std::string_view output, std::string const& id)
{
    auto package = records::new_package(id, id, records::Source::Scoop);
    bool found = false;
    for (auto line : split_lines(output)) {
        // Only the first colon splits the line, so a web address keeps the colons of its own.
        auto const colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        auto const value = trim_white_space(line.substr(colon + 1));
        if (value.empty())
            continue;
        // Set for every key with a value, also for those not stored below; the package may then
        // carry little more than the id.
        found = true;
        auto const key = records::lower_name(trim_white_space(line.substr(0, colon)));
        if (key == "name")
            package.name = std::string(value);
        else if (key == "version")
            package.version = std::string(value);
        else if (key == "bucket")
            package.publisher = std::string(value);
        else if (key == "website")
            package.homepage = std::string(value);
        else if (key == "description")
            package.description = std::string(value);
    }
    if (!found)
        return std::nullopt;
    return package;
}

Error export_parse_error(Error const& reader_error)
{
    return Error::formatted("could not parse `scoop export`: {}", reader_error.message);
}

ErrorOr<std::vector<records::Package>> parse_scoop_export(std::string_view output)
{
    auto file = records::export_file_from_json(trim_white_space(output));
    // A document that does not read fails as a whole; no partial list is returned.
    if (file.is_error())
        return export_parse_error(file.error());
    std::vector<records::Package> packages;
    packages.reserve(file->apps.size());
    for (auto& app : file->apps) {
        // The name serves as both id and display name, so it is not moved from, unlike the version
        // and source.
        auto package = records::new_package(app.name, app.name, records::Source::Scoop);
        package.version = std::move(app.version);
        package.publisher = std::move(app.source);
        package.installed = true;
        packages.push_back(std::move(package));
    }
    return packages;
}

}
