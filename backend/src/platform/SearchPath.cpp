/*
 * Merges lists of folders separated by ";" into one search path and leaves the text already there
 * as it is. Each list is split into entries, each entry is reduced to a bare folder for comparing,
 * and an addition is appended only when no earlier folder matches it.
 */
#include <platform/SearchPath.h>

#include <core/Text.h>

#include <algorithm>

namespace marl::platform {

namespace {

std::string_view folder_of(std::string_view entry)
{
    // The size check keeps a lone quote from counting as both ends of a pair.
    if (entry.size() >= 2 && entry.front() == '"' && entry.back() == '"')
        entry = entry.substr(1, entry.size() - 2);
    while (entry.size() > 1 && (entry.back() == '\\' || entry.back() == '/'))
        entry.remove_suffix(1);
    return entry;
}

std::vector<std::string_view> entries_of(std::string_view list)
{
    std::vector<std::string_view> entries;
    // An empty list gives one empty entry; "a;;b" gives "a", "" and "b".
    for (;;) {
        auto end = list.find(';');
        entries.push_back(list.substr(0, end));
        if (end == std::string_view::npos)
            return entries;
        list.remove_prefix(end + 1);
    }
}

}

std::string merged_search_path(std::string_view current, std::vector<std::string> const& additions)
{
    std::string merged(current);
    // These views point into `current`, not into `merged`, whose buffer may move as it grows.
    std::vector<std::string_view> folders;
    for (auto entry : entries_of(current))
        folders.push_back(folder_of(entry));
    std::vector<std::string_view> added;
    for (auto const& list : additions) {
        auto entries = entries_of(list);
        added.insert(added.end(), entries.begin(), entries.end());
    }
    for (auto entry : added) {
        auto folder = folder_of(trim_white_space(entry));
        if (folder.empty())
            continue;
        bool known = std::any_of(folders.begin(), folders.end(),
            [folder](std::string_view other) { return equals_ignoring_ascii_case(other, folder); });
        if (known)
            continue;
        if (!merged.empty() && merged.back() != ';')
            merged.push_back(';');
        merged.append(trim_white_space(entry));
        // Kept so that a repeat later in the additions is skipped too.
        folders.push_back(folder);
    }
    return merged;
}

}
