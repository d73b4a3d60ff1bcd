/*
 * Puts packages and search groups in name order without regard to case, and variants and manager
 * states in source order. The name sorts compute one lower-cased key per record with lower_name
 * and sort by those keys, which gives the order name_less gives for two single names. ASCII names
 * take a short path, and other text goes through ICU. The sorts are stable, so records that
 * compare equal keep their incoming order.
 */
#include <records/NameOrder.h>

#include <core/Utf8.h>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <numeric>

namespace marl::records {

namespace {

// Changes A to Z alone and depends on no C locale, unlike std::tolower. For 'Q' it gives 81 - 65 +
// 97 = 113, which is 'q'.
char ascii_lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Sorts by one precomputed key per record, then moves the records into their new order.
template<class T, class Key> void stable_sort_by_keys(std::vector<T>& items, std::vector<Key> const& keys)
{
    // Indices are sorted instead of records, so keys[i] still belongs to items[i] during every
    // comparison. Keys "b", "a", "a" turn the order 0, 1, 2 into 1, 2, 0.
    std::vector<std::size_t> order(items.size());
    std::iota(order.begin(), order.end(), std::size_t { 0 });
    std::stable_sort(
        order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    std::vector<T> sorted;
    sorted.reserve(items.size());
    // Each index occurs once in the order, so no record is read again after it was moved from.
    for (auto index : order)
        sorted.push_back(std::move(items[index]));
    items = std::move(sorted);
}

}

std::string lower_name(std::string_view name)
{
    if (is_ascii(name)) {
        std::string lower(name);
        for (auto& c : lower)
            c = ascii_lower(c);
        return lower;
    }
    // ICU replaces ill-formed UTF-8 with U+FFFD, so the key of such a name can differ from its
    // bytes by more than case.
    auto text
        = icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
    text.toLower(icu::Locale::getRoot());
    std::string lower;
    text.toUTF8String(lower);
    return lower;
}

bool name_less(std::string_view a, std::string_view b)
{
    // Gives the same answer as comparing two lower_name results, but without building the strings.
    // One non-ASCII name sends both to the slower path.
    if (is_ascii(a) && is_ascii(b)) {
        auto const length = std::min(a.size(), b.size());
        for (std::size_t i = 0; i < length; ++i) {
            auto const x = static_cast<unsigned char>(ascii_lower(a[i]));
            auto const y = static_cast<unsigned char>(ascii_lower(b[i]));
            if (x != y)
                return x < y;
        }
        // Reached when the shorter name matches the start of the longer one: "App" against "apple"
        // agrees for three characters, then 3 < 5 gives true.
        return a.size() < b.size();
    }
    // std::string compares as unsigned bytes, a proper prefix first.
    return lower_name(a) < lower_name(b);
}

void sort_packages_by_name(std::vector<Package>& packages)
{
    // Keys must be pushed in record order, as they are matched to the packages by index. "VLC" and
    // "vlc" get equal keys and stay as they came.
    std::vector<std::string> keys;
    keys.reserve(packages.size());
    for (auto const& package : packages)
        keys.push_back(lower_name(package.name));
    stable_sort_by_keys(packages, keys);
}

void sort_groups_by_name(std::vector<SearchGroup>& groups)
{
    std::vector<std::string> keys;
    keys.reserve(groups.size());
    for (auto const& group : groups)
        keys.push_back(lower_name(group.name));
    stable_sort_by_keys(groups, keys);
}

void sort_variants_by_source(std::vector<Package>& variants)
{
    std::stable_sort(variants.begin(), variants.end(), [](Package const& a, Package const& b) {
        // The enumerator's number is the rank, so Winget (0) comes before Scoop (1); renumbering
        // Source would change this order.
        return static_cast<std::uint8_t>(a.source) < static_cast<std::uint8_t>(b.source);
    });
}

void sort_statuses_by_source(std::vector<ManagerStatus>& statuses)
{
    std::stable_sort(statuses.begin(), statuses.end(), [](ManagerStatus const& a, ManagerStatus const& b) {
        return static_cast<std::uint8_t>(a.source) < static_cast<std::uint8_t>(b.source);
    });
}

}
