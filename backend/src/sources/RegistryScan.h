#pragma once

#include <core/Error.h>
#include <platform/Registry.h>
#include <records/Package.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marl::sources {

// The installed programs listed in the four Uninstall views (machine and user, native and 32-bit),
// as winget packages with ids "ARP\{scope}\{arch}\{subkey}", sorted by name. Hidden system
// components, child entries and updates are left out. Never fails: a registry error only skips
// the view, subkey or value it concerns. Blocking; run it on the blocking pool.
std::vector<records::Package> scan_uninstall_keys(platform::Registry const& registry);
// The same over the machine's registry; a registry that cannot be loaded lists nothing.
std::vector<records::Package> scan_uninstall_keys();

// What the Uninstall views say about one subkey; each text trimmed, absent when empty.
struct ArpDetails {
    std::optional<std::string> publisher;
    std::optional<std::string> install_location;

    bool operator==(ArpDetails const&) const = default;
};

// Publisher and install folder of every subkey of the four Uninstall views that has at least one,
// keyed by the subkey name trimmed and lower-cased; the first view to give a key wins. No entry is
// filtered out. Never fails; blocking.
std::map<std::string, ArpDetails> read_arp_details(platform::Registry const& registry);
std::map<std::string, ArpDetails> read_arp_details();
// The key read_arp_details files a subkey name under: trimmed of Unicode White_Space and
// lower-cased by the full Unicode mapping. Use it to look a name up in that map.
std::string arp_details_key(std::string_view subkey_name);

// Reads a value as text. REG_SZ, REG_EXPAND_SZ (not expanded) and REG_MULTI_SZ (its strings
// joined by line feeds) are text: UTF-16LE with an odd last byte ignored, unpaired surrogates
// replaced by U+FFFD and trailing NULs removed. A missing value is none; one of another type is an
// error of kind InvalidArgument.
ErrorOr<std::optional<std::string>> read_text_value(platform::RegistryKey const& key, std::string_view name);
// Reads a value as a 32-bit number: REG_DWORD (little-endian) or REG_DWORD_BIG_ENDIAN, exactly
// four bytes. A missing value is none, as for read_text_value.
ErrorOr<std::optional<std::uint32_t>> read_number_value(
    platform::RegistryKey const& key, std::string_view name);

// The text of a read trimmed of Unicode White_Space; none when the read failed, found no value or
// left nothing.
std::optional<std::string> registry_text_value(ErrorOr<std::optional<std::string>> outcome);

}
