/*
 * Folds search hits into groups of packages whose names agree once case, spaces and punctuation
 * are dropped. group_key filters a name's code points and lower-cases the ones it keeps.
 * group_search_results gathers packages in a map under that key, merging the shared fields as they
 * arrive, then sorts each group's variants and finally the groups.
 */
#include <commands/SearchGrouping.h>

#include <core/Utf8.h>
#include <records/NameOrder.h>

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <map>

namespace marl::commands {

namespace {

bool is_key_character(UChar32 c)
{
    if (c < 0x80)
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC))
        return true;
    // Numbers that are not alphabetic still count, so "²" and "½" stay in the key.
    auto category = u_charType(c);
    return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
}

// The full lower-case mapping of one character taken alone, so no context rule can apply.
void append_lower(std::string& out, UChar32 c)
{
    if (c < 0x80) {
        out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
        return;
    }
    UChar source[2];
    int32_t source_length = 0;
    U16_APPEND_UNSAFE(source, source_length, c);
    // Lower-casing can lengthen a character: "İ" becomes "i" and a combining dot, two units from
    // one.
    UChar lowered[8];
    UErrorCode status = U_ZERO_ERROR;
    int32_t lowered_length = u_strToLower(lowered, 8, source, source_length, "", &status);
    // On failure the character goes in unchanged, so it still helps tell names apart.
    if (U_FAILURE(status)) {
        lowered_length = source_length;
        std::copy(source, source + source_length, lowered);
    }
    // Eight UTF-16 units take at most 24 bytes in UTF-8, so the result fits.
    char utf8[32];
    int32_t utf8_length = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8(utf8, sizeof utf8, &utf8_length, lowered, lowered_length, &status);
    if (U_SUCCESS(status))
        out.append(utf8, static_cast<std::size_t>(utf8_length));
}

}

// "7-Zip" gives "7zip". A name with no letters or digits gives an empty key and shares a group
// with others like it.
std::string group_key(std::string_view name)
{
    std::string key;
    key.reserve(name.size());
    for (auto c : utf8_code_points(name)) {
        if (c.well_formed && is_key_character(c.value))
            append_lower(key, c.value);
    }
    return key;
}

std::vector<records::SearchGroup> group_search_results(std::vector<records::Package> packages)
{
    // Keyed by the group key's bytes, which is code point order.
    std::map<std::string, records::SearchGroup> groups;
    for (auto& package : packages) {
        auto [it, inserted] = groups.try_emplace(group_key(package.name));
        auto& group = it->second;
        // Set only for a new key, so later packages never rename the group.
        if (inserted)
            group.name = package.name;
        group.installed = group.installed || package.installed;
        if (!group.publisher && package.publisher)
            group.publisher = package.publisher;
        if (!group.description && package.description)
            group.description = package.description;
        // Moved last, because the lines above still read the package.
        group.variants.push_back(std::move(package));
    }

    std::vector<records::SearchGroup> result;
    result.reserve(groups.size());
    for (auto& [key, group] : groups) {
        records::sort_variants_by_source(group.variants);
        result.push_back(std::move(group));
    }
    // Groups whose names compare equal keep the map's key order, as the sort is stable.
    records::sort_groups_by_name(result);
    return result;
}

}
