/*
 * Interprets the two lists of a manual proxy setting: one gives the proxy for a scheme, the other
 * the hosts to reach without it. Both are split into views of the caller's text, and
 * bypasses_proxy compares its entries with the host by wildcard.
 */
#include <http/SystemNetwork.h>

#include <core/Text.h>

#include <cctype>
#include <vector>

namespace marl::http {

namespace {

// Entries separated by ";" or blanks, none empty.
std::vector<std::string_view> list_entries(std::string_view list)
{
    std::vector<std::string_view> entries;
    std::size_t start = 0;
    // Runs one step past the end, so that the last entry is closed like the others. In "a;;b" the
    // empty run between the separators is skipped.
    for (std::size_t i = 0; i <= list.size(); ++i) {
        bool separator = i == list.size() || list[i] == ';' || list[i] == ' ' || list[i] == '\t'
            || list[i] == '\r' || list[i] == '\n';
        if (!separator)
            continue;
        if (i > start)
            entries.push_back(list.substr(start, i - start));
        start = i + 1;
    }
    return entries;
}

char lower(char c)
{
    // std::tolower is undefined for negative values, hence the cast.
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// "*" matches any run of characters, case aside; iterative, so no pattern can make it slow.
bool matches(std::string_view pattern, std::string_view text)
{
    std::size_t p = 0, t = 0;
    std::size_t star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && lower(pattern[p]) == lower(text[t])) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            // On a mismatch the latest star takes one more character and matching resumes behind
            // it. For "*.b" and "a.b.b", the first ".b" leaves text over, so the star grows until
            // it covers "a.b".
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    // Stars left at the end match nothing, so "10.*" also fits "10.".
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

}

std::optional<std::string> proxy_from_list(std::string_view list, std::string_view scheme)
{
    std::optional<std::string_view> general;
    std::optional<std::string_view> own;
    for (auto entry : list_entries(list)) {
        auto equals = entry.find('=');
        if (equals == std::string_view::npos) {
            if (!general)
                general = entry;
        } else if (!own && equals_ignoring_ascii_case(entry.substr(0, equals), scheme)) {
            own = entry.substr(equals + 1);
        }
    }
    // An empty entry of its own still wins: "https=;b:81" gives https no proxy, though b:81 serves
    // other schemes.
    auto chosen = own ? own : general;
    if (!chosen || chosen->empty())
        return std::nullopt;
    if (chosen->find("://") != std::string_view::npos)
        return std::string(*chosen);
    return "http://" + std::string(*chosen);
}

bool bypasses_proxy(std::string_view list, std::string_view host)
{
    for (auto entry : list_entries(list)) {
        if (equals_ignoring_ascii_case(entry, "<local>")) {
            // The colon test keeps out IPv6 addresses, which have no dot either.
            if (host.find('.') == std::string_view::npos && host.find(':') == std::string_view::npos)
                return true;
            continue;
        }
        if (auto scheme_end = entry.find("://"); scheme_end != std::string_view::npos)
            entry.remove_prefix(scheme_end + 3);
        if (matches(entry, host))
            return true;
    }
    return false;
}

}
