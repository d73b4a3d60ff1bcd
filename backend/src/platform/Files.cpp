#include <platform/Files.h>

#include <algorithm>

namespace marl::platform {

std::string path_text(std::filesystem::path const& path)
{
    auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::filesystem::path path_from_text(std::string_view text)
{
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

namespace {

// What each platform's replace_file makes of TEMPORARY_NAME: its X's become letters and digits.
// The name is the system's own (UTF-16 on Windows); the pattern is ASCII, so units compare as they are.
bool is_temporary_name(std::filesystem::path::string_type const& name)
{
    using Char = std::filesystem::path::value_type;
    auto pattern = detail::TEMPORARY_NAME;
    auto prefix = pattern.substr(0, pattern.find('X'));
    if (name.size() != pattern.size())
        return false;
    if (!std::equal(prefix.begin(), prefix.end(), name.begin(), [](char a, Char b) { return Char(a) == b; }))
        return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
        [](Char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

}

void remove_stale_temporary_files(std::filesystem::path const& folder)
{
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    if (error)
        return;
    auto now = std::filesystem::file_time_type::clock::now();
    for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        if (error)
            return;
        auto const& entry = *entries;
        auto const name = entry.path().filename();
        // A link or a folder of that name is not one of ours, whatever it is called.
        if (!is_temporary_name(name.native())
            || entry.symlink_status(error).type() != std::filesystem::file_type::regular)
            continue;
        auto written = entry.last_write_time(error);
        if (error || now - written < STALE_TEMPORARY_AGE)
            continue;
        std::filesystem::remove(entry.path(), error);
    }
}

}
