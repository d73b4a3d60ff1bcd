/*
 * Reads the programs that Windows lists as installed from the uninstall keys of the registry. One
 * walk over four views, machine and user in 64-bit and 32-bit form, feeds two results: the sorted
 * package list, and a map of publisher and install location by subkey name. The value readers tell
 * a missing value from an unreadable one, and registry_text_value then folds both into "none"
 * where the difference does not matter. Damaged or inaccessible entries are skipped, so one of
 * them does not spoil the rest. The overloads without a parameter use the system's registry.
 */
#include <sources/RegistryScan.h>

#include <core/Text.h>
#include <platform/Utf16.h>
#include <records/NameOrder.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_set>
#include <utility>

namespace marl::sources {

namespace {

// One uninstall key to walk: where it lies, and what its subkeys' ids begin with.
struct UninstallView {
    platform::Hive hive;
    std::string_view path;
    std::string_view id_prefix; // "ARP\{scope}\{arch}\", each subkey's id less its name
};

// Visited in this order: it decides which entry wins where two give the same key, and the
// order of equal names after sorting.
constexpr std::array<UninstallView, 4> UNINSTALL_VIEWS { {
    { platform::Hive::LocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
        "ARP\\Machine\\X64\\" },
    { platform::Hive::LocalMachine, "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
        "ARP\\Machine\\X86\\" },
    { platform::Hive::CurrentUser, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
        "ARP\\User\\X64\\" },
    { platform::Hive::CurrentUser, "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
        "ARP\\User\\X86\\" },
} };

// Compared exactly, letter case included, with the trimmed ReleaseType text.
constexpr std::array<std::string_view, 3> HIDDEN_RELEASE_TYPES { "Update", "Hotfix", "Security Update" };

// Expects text already lowered by the caller. "(kb" may stand anywhere, as in "fix (kb123456)";
// the other two must begin the name.
bool is_update_name(std::string_view lowered)
{
    return lowered.find("(kb") != std::string_view::npos || lowered.starts_with("security update")
        || lowered.starts_with("update for");
}

// Calls visit(view, subkey name, open subkey) for every subkey of the four views that can be
// enumerated, named in well-formed UTF-16 and opened; everything else is skipped.
template<class Visit> void for_each_uninstall_subkey(platform::Registry const& registry, Visit&& visit)
{
    for (auto const& view : UNINSTALL_VIEWS) {
        // A view that is missing or may not be read is passed over, and the remaining ones are
        // still visited.
        auto root = registry.open_key(view.hive, view.path);
        if (root.is_error())
            continue;
        // Windows answers "no more items" after the last subkey; the bound only guards against a
        // registry that fails every index.
        for (std::uint32_t index = 0; index < UINT32_MAX; ++index) {
            auto name = root->subkey_name(index);
            // An error concerns this index alone, so the walk goes on; an empty answer below means
            // the end of the list.
            if (name.is_error())
                continue;
            if (!name->has_value())
                break;
            auto utf8_name = platform::to_utf8(**name);
            if (utf8_name.is_error())
                continue;
            // Opened by the UTF-16 name as enumerated; the UTF-8 form is for the visitor's ids and
            // keys.
            auto subkey = root->open_subkey(**name);
            if (subkey.is_error())
                continue;
            // The name and the open subkey last only for this call, so a visitor must copy or move
            // out what it keeps.
            visit(view, utf8_name.value(), subkey.value());
        }
    }
}

}

// A missing value answers an empty optional, while a failed read or a value of another type is an
// error.
ErrorOr<std::optional<std::string>> read_text_value(platform::RegistryKey const& key, std::string_view name)
{
    std::vector<std::uint8_t> scratch;
    auto found = TRY(key.peek_value(name, scratch));
    if (!found)
        return std::optional<std::string> {};
    auto const& value = *found;
    using platform::ValueType;
    if (value.type != ValueType::String && value.type != ValueType::ExpandString
        && value.type != ValueType::MultiString)
        return Error::formatted(ErrorKind::InvalidArgument, "registry value `{}` is not text", name);

    auto const& bytes = value.data;
    // Puts a unit together from two bytes, low byte first: 0x41 0x00 gives 0x0041, "A".
    auto unit = [&](std::size_t i) { return static_cast<char16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8); };
    // An odd last byte is not part of any unit.
    auto count = bytes.size() / 2;
    // Registry text may be stored with or without its terminator, and a multi-string ends in two,
    // so all closing zeros go.
    while (count > 0 && unit(count - 1) == u'\0')
        --count;
    // Zeros left inside a multi-string part its items and become line breaks: "a\0b\0\0" reads as
    // "a\nb". In the other types an inner zero stays.
    auto separated
        = [&](char16_t c) { return c == u'\0' && value.type == ValueType::MultiString ? u'\n' : c; };

    // Most texts are ASCII: copy those straight across.
    bool ascii = true;
    for (std::size_t i = 0; i < count && ascii; ++i)
        ascii = unit(i) < 0x80;
    if (ascii) {
        std::string text(count, '\0');
        for (std::size_t i = 0; i < count; ++i)
            text[i] = static_cast<char>(separated(unit(i)));
        return std::optional<std::string> { std::move(text) };
    }
    std::u16string units(count, u'\0');
    for (std::size_t i = 0; i < count; ++i)
        units[i] = separated(unit(i));
    return std::optional<std::string> { platform::to_utf8_replacing(units) };
}

// Like read_text_value, answers an empty optional for a missing value and an error for one of the
// wrong type or size.
ErrorOr<std::optional<std::uint32_t>> read_number_value(
    platform::RegistryKey const& key, std::string_view name)
{
    std::vector<std::uint8_t> scratch;
    auto found = TRY(key.peek_value(name, scratch));
    if (!found)
        return std::optional<std::uint32_t> {};
    auto const& bytes = found->data;
    // Lowest byte first: 01 00 00 00 reads as 1. Each byte is widened before the shift so that the
    // top one cannot overflow a signed int.
    if (bytes.size() == 4 && found->type == platform::ValueType::Dword)
        return std::optional<std::uint32_t> { std::uint32_t { bytes[0] } | std::uint32_t { bytes[1] } << 8
            | std::uint32_t { bytes[2] } << 16 | std::uint32_t { bytes[3] } << 24 };
    // Highest byte first: 00 00 00 01 reads as 1.
    if (bytes.size() == 4 && found->type == platform::ValueType::DwordBigEndian)
        return std::optional<std::uint32_t> { std::uint32_t { bytes[3] } | std::uint32_t { bytes[2] } << 8
            | std::uint32_t { bytes[1] } << 16 | std::uint32_t { bytes[0] } << 24 };
    return Error::formatted(ErrorKind::InvalidArgument, "registry value `{}` is not a 32-bit number", name);
}

// Folds a failed read, a missing value and a blank text into "none", and trims what remains.
std::optional<std::string> registry_text_value(ErrorOr<std::optional<std::string>> outcome)
{
    if (outcome.is_error() || !outcome.value())
        return std::nullopt;
    auto& text = *outcome.value();
    // `trimmed` is a view into `text`, which is why a new string is built from it before `text` is
    // overwritten.
    auto trimmed = marl::trim_white_space(text);
    if (trimmed.empty())
        return std::nullopt;
    // Usually nothing was trimmed: keep the text read.
    if (trimmed.size() != text.size())
        text = std::string(trimmed);
    // `text` is a reference, so without the move the string would be copied.
    return std::move(text);
}

std::vector<records::Package> scan_uninstall_keys(platform::Registry const& registry)
{
    std::vector<records::Package> packages;
    std::unordered_set<std::string> ids;

    for_each_uninstall_subkey(registry,
        [&](UninstallView const& view, std::string const& subkey_name, platform::RegistryKey const& subkey) {
            // An entry without a readable, non-blank DisplayName is left out.
            auto name = registry_text_value(read_text_value(subkey, "DisplayName"));
            if (!name)
                return;
            auto system_component = read_number_value(subkey, "SystemComponent");
            // Only a readable 1 hides the entry; a missing value, another number or a value of the
            // wrong type does not.
            if (!system_component.is_error() && system_component.value() == 1u)
                return;
            // Child entries (parts of a suite, patches) carry a parent's name; any text at all marks one.
            auto has_text = [&](std::string_view value) {
                // Reads the value directly, not through registry_text_value, so that even an empty
                // text counts; a failed read or a value that is not text does not.
                auto text = read_text_value(subkey, value);
                return !text.is_error() && text.value().has_value();
            };
            if (has_text("ParentKeyName") || has_text("ParentDisplayName"))
                return;
            auto release_type = registry_text_value(read_text_value(subkey, "ReleaseType"));
            if (release_type
                && std::ranges::find(HIDDEN_RELEASE_TYPES, *release_type) != HIDDEN_RELEASE_TYPES.end())
                return;
            if (is_update_name(records::lower_name(*name)))
                return;

            // The subkey "Foo" in the first view gets the id "ARP\Machine\X64\Foo".
            std::string id;
            id.reserve(view.id_prefix.size() + subkey_name.size());
            id.append(view.id_prefix).append(subkey_name);
            // Comes after the filters, so a hidden entry does not claim an id. The set keeps its
            // own copy, which leaves `id` free to be moved below.
            if (!ids.insert(id).second)
                return;
            auto package = records::new_package(std::move(id), std::move(*name), records::Source::Winget);
            package.version = registry_text_value(read_text_value(subkey, "DisplayVersion"));
            package.publisher = registry_text_value(read_text_value(subkey, "Publisher"));
            package.install_location = registry_text_value(read_text_value(subkey, "InstallLocation"));
            package.installed = true;
            packages.push_back(std::move(package));
        });

    records::sort_packages_by_name(packages);
    return packages;
}

std::vector<records::Package> scan_uninstall_keys()
{
    auto registry = platform::system_registry();
    // Without a registry the answer is an empty list, not an error.
    if (registry.is_error())
        return {};
    return scan_uninstall_keys(*registry.value());
}

std::map<std::string, ArpDetails> read_arp_details(platform::Registry const& registry)
{
    std::map<std::string, ArpDetails> details;

    // None of the filters of scan_uninstall_keys apply here, so entries hidden from the package
    // list still give their details.
    for_each_uninstall_subkey(registry,
        [&](UninstallView const&, std::string const& subkey_name, platform::RegistryKey const& subkey) {
            ArpDetails entry {
                registry_text_value(read_text_value(subkey, "Publisher")),
                registry_text_value(read_text_value(subkey, "InstallLocation")),
            };
            // Storing an entry with neither detail would keep a later view's fuller one with the
            // same key out of the map.
            if (!entry.publisher && !entry.install_location)
                return;
            // The key carries no scope or architecture, so equal subkey names from different views
            // meet here. try_emplace keeps the first: a machine-wide entry wins over a user's.
            details.try_emplace(arp_details_key(subkey_name), std::move(entry));
        });
    return details;
}

std::map<std::string, ArpDetails> read_arp_details()
{
    auto registry = platform::system_registry();
    if (registry.is_error())
        return {};
    return read_arp_details(*registry.value());
}

// Lookups in the map must build their key with this as well: " Foo_is1 " and "foo_is1" both become
// "foo_is1".
std::string arp_details_key(std::string_view subkey_name)
{
    return records::lower_name(marl::trim_white_space(subkey_name));
}

}
