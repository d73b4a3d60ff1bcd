#pragma once

#include <core/Error.h>
#include <platform/Registry.h>

#include <map>
#include <memory>
#include <memory_resource>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace marl::platform {

// Key and value names compare as the registry compares them: each UTF-16 unit upper-cased on
// its own. This is also the order in which subkeys are enumerated.
char16_t fold_registry_unit(char16_t unit);
// Folds `name` into `buffer` when it fits, else into `spill`, and answers the folded name. A key
// name is folded once per lookup; the tree's names are kept folded and compared as they are.
std::u16string_view fold_registry_name(
    std::u16string_view name, std::span<char16_t> buffer, std::u16string& spill);
// Whether `name` folds to `folded`, without building the folded copy. Inline: a scan asks it of
// every value of every key, and most names differ in length from the one asked for.
inline bool matches_folded(std::u16string_view name, std::u16string_view folded)
{
    if (name.size() != folded.size())
        return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (fold_registry_unit(name[i]) != folded[i])
            return false;
    }
    return true;
}

// Values are only ever looked up by name, so only the folded name is kept. Name and bytes are in
// the file's arena.
struct RegFileValue {
    std::u16string_view folded_name; // empty for the key's default value
    ValueType type { ValueType::None };
    std::span<std::uint8_t const> data; // as RegistryValue::data holds it
};

// A key and everything below it live in the arena of the file it was read from.
struct RegFileKey {
    using allocator_type = std::pmr::polymorphic_allocator<>;

    explicit RegFileKey(allocator_type arena)
        : values(arena)
        , children(arena)
        , ordered_children(arena)
    {
    }
    // Moved, never copied: a copy would take its memory from outside the arena.
    RegFileKey(RegFileKey&&) = default;

    std::u16string_view name; // as written the first time the key appeared
    std::pmr::vector<RegFileValue> values;
    std::pmr::map<std::u16string_view, RegFileKey> children; // by folded name
    // The children in enumeration order, filled in once the whole file has been read.
    std::pmr::vector<RegFileKey const*> ordered_children;
};

// What a .reg export holds for the two roots the program reads. Keys under the other roots
// (HKEY_CLASSES_ROOT, HKEY_USERS, HKEY_CURRENT_CONFIG) are accepted and dropped.
struct RegFileContents {
    // `expected_size`, about the bytes the tree will take, sizes the arena's first block.
    explicit RegFileContents(std::size_t expected_size = 1024);

    // Every name, key and value of the file is taken from this one arena and released with it,
    // rather than piece by piece; it is declared first so that it outlives the roots.
    std::unique_ptr<std::pmr::monotonic_buffer_resource> arena;
    RegFileKey local_machine;
    RegFileKey current_user;
};

// Parses a registry export in the regedit text format: the header "Windows Registry Editor
// Version 5.00" or "REGEDIT4"; UTF-16LE with a byte-order mark, or UTF-8 with or without one;
// CR LF or LF line ends; [key] and [-key] sections; "name" or @ (default) followed by = and
// "text", -, dword:, hex: or hex(type): data, hex data continued by a trailing backslash;
// comment lines beginning with ;. Anything else is an error naming the line.
ErrorOr<RegFileContents> parse_reg_file(std::string_view bytes);

}
