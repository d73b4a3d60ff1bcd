/*
 * Checks how installed programs are read from the registry's uninstall keys: the sorted package
 * list, the publisher and location details looked up by name, and the decoding of single values
 * beneath both. Most tests parse registry export text, from fixtures or built in place, and pass
 * the result to the scans. One uses a hand-made registry that fails on purpose and counts open
 * keys. The last leaves the registry out, so that the scans find their file through an environment
 * variable.
 */
#include <sources/RegistryScan.h>

#include "SourceTestSupport.h"

#include <platform/RegistryFile.h>

#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <map>

namespace marl::sources {
namespace {

using platform::Hive;
using platform::RegistryFile;
using platform::RegistryValue;
using platform::ValueType;
using records::Package;

// A fatal GoogleTest check cannot be used in a function that returns a value. A parse failure is
// therefore recorded without stopping, and an empty registry is returned, so the caller goes on
// and fails its own comparison as well.
RegistryFile load_fixture(std::string_view name)
{
    auto registry = RegistryFile::parse(test::fixture(name));
    EXPECT_FALSE(registry.is_error()) << registry.error().message;
    return registry.is_error() ? RegistryFile() : registry.release_value();
}

// Builds a package as the scan should: always installed, always with Winget as its source, and
// with the optional fields absent unless given.
Package arp(std::string id, std::string name, std::optional<std::string> version = {},
    std::optional<std::string> publisher = {}, std::optional<std::string> install_location = {})
{
    auto package = records::new_package(std::move(id), std::move(name), records::Source::Winget);
    package.version = std::move(version);
    package.publisher = std::move(publisher);
    package.install_location = std::move(install_location);
    package.installed = true;
    return package;
}

// The fixture holds machine, 32-bit and user entries with every kind of entry the scan must drop
// (blank or missing names, system components, child entries, updates) next to look-alikes it
// must keep. The whole answer is checked at once, so that order and every field count.
TEST(RegistryScan, ListsProgramsOfAllViewsFilteredAndSorted)
{
    auto registry = load_fixture("registry/uninstall.reg");
    // Sorted by name without regard to case: \"alpha user app\" comes before \"Both Views\",
    // although byte order would put the small letter last. Variables such as `%ProgramFiles%` stay
    // unexpanded, and NULs inside a multi-part text turn into line breaks.
    std::vector<Package> const expected = {
        arp("ARP\\User\\X64\\UserApp", "alpha user app", {}, {},
            "C:\\Users\\me\\AppData\\Local\\Programs\\UserApp"),
        arp("ARP\\Machine\\X64\\Both", "Both Views", "64-bit"),
        arp("ARP\\Machine\\X86\\Both", "Both Views", "32-bit"),
        arp("ARP\\Machine\\X64\\ExpandText", "Expand App", {}, {}, "%ProgramFiles%\\App"),
        arp("ARP\\Machine\\X64\\MultiText", "Multi\nLine"),
        arp("ARP\\Machine\\X64\\ParentNotText", "Parent Not Text"),
        arp("ARP\\Machine\\X64\\ReleaseLower", "Release Lower Case"),
        arp("ARP\\Machine\\X64\\ReleaseOther", "Release Service Pack"),
        // Equal names keep the order they were found in: machine before user, whatever the subkey.
        arp("ARP\\Machine\\X64\\Same1", "same name"),
        arp("ARP\\Machine\\X86\\Same2", "Same Name"),
        arp("ARP\\User\\X64\\Same0", "SAME NAME"),
        arp("ARP\\Machine\\X64\\SystemText", "System As Text"),
        arp("ARP\\Machine\\X64\\SystemShort", "System Short"),
        arp("ARP\\Machine\\X64\\SystemZero", "System Zero"),
        arp("ARP\\Machine\\X64\\Editor", "Text Editor", "2.1", "Acme", "C:\\Program Files\\Editor\\"),
        arp("ARP\\Machine\\X64\\Updater", "Updater Tool"),
        arp("ARP\\Machine\\X64\\Mozilla Firefox 126.0 (x64 en-US)", "Web Browser", "126.0"),
        // U+200B is not White_Space, so it stays; U+00A0, U+3000, U+2003 and U+0085 are trimmed.
        arp("ARP\\Machine\\X64\\WideBlanks", "Wide Blanks", {}, "\u200bZero Width\u200b"),
        // A lone surrogate becomes U+FFFD; an odd last byte is ignored; binary data is not text.
        arp("ARP\\Machine\\X64\\LoneSurrogate", "\uFFFDA", "1.0"),
    };
    auto packages = scan_uninstall_keys(registry);
    EXPECT_EQ(packages, expected);
}

TEST(RegistryScan, EmptyRegistryListsNothing)
{
    // Here even the uninstall keys are absent. Both scans take that as nothing installed, not as a
    // failure.
    EXPECT_TRUE(scan_uninstall_keys(RegistryFile()).empty());
    EXPECT_TRUE(read_arp_details(RegistryFile()).empty());
}

TEST(RegistryScan, ArpDetailsReadEveryEntryAndKeepTheFirstOfAName)
{
    auto registry = load_fixture("registry/details.reg");
    // Keys are names in the form arp_details_key gives, trimmed and lower-cased. Each value is the
    // publisher and then the install location, and an entry is listed if it has at least one of
    // them.
    std::map<std::string, ArpDetails> const expected = {
        // Hidden entries are read too.
        { "hidden", { std::nullopt, "C:\\Hidden" } },
        // Machine "Foo" wins over user "foo".
        { "foo", { "Machine Foo", std::nullopt } },
        // Machine "Bar" has neither value, so it does not block the user's "bar".
        { "bar", { std::nullopt, "C:\\User\\Bar" } },
        // Key trimmed; a number is not a text.
        { "spaced key", { "Spaced Pub", std::nullopt } },
        // Full lower-casing: U+0130 becomes "i" and U+0307.
        { "äpp i\u0307", { "Accented", std::nullopt } },
    };
    EXPECT_EQ(read_arp_details(registry), expected);
    // Ties the lookup to the map: a caller's spelling has to reach the same key. The leading space
    // and trailing U+3000 go, the letters are lower-cased, and the blank inside stays.
    EXPECT_EQ(arp_details_key(" ÄPP İ\u3000"), "äpp i\u0307");
}

TEST(RegistryScan, TextValueDecoding)
{
    struct Case {
        std::string_view name;
        RegistryValue value;
        std::optional<std::string> text; // none: not text
    };
    // Pairs a type with raw bytes, so a row can hold data that a well-formed text would never
    // give.
    auto raw = [](ValueType type, std::vector<std::uint8_t> bytes) {
        return RegistryValue { type, std::move(bytes) };
    };
    // Bytes pair up low byte first, so 'a', 0 is one character. Trailing NULs go and inner ones
    // stay, except that multi text turns them into line breaks: a, NUL, NUL, b, NUL, NUL gives
    // \"a\\n\\nb\". The pair D83D DE00 joins into one emoji, while DE00 alone becomes U+FFFD. A
    // string with a NUL inside is built with its length, as a bare literal would end at the NUL.
    Case const cases[] = {
        { "text", raw(ValueType::String, { 'a', 0, 'b', 0, 0, 0 }), "ab" },
        { "without terminator", raw(ValueType::String, { 'a', 0 }), "a" },
        { "several trailing NULs", raw(ValueType::String, { 'a', 0, 0, 0, 0, 0, 0, 0 }), "a" },
        { "NUL inside kept", raw(ValueType::String, { 'a', 0, 0, 0, 'b', 0, 0, 0 }), std::string("a\0b", 3) },
        { "odd last byte", raw(ValueType::String, { 'a', 0, 'b' }), "a" },
        { "empty", raw(ValueType::String, {}), "" },
        { "expand text not expanded", raw(ValueType::ExpandString, { '%', 0, 'X', 0, '%', 0, 0, 0 }), "%X%" },
        { "multi text", raw(ValueType::MultiString, { 'a', 0, 0, 0, 0, 0, 'b', 0, 0, 0, 0, 0 }), "a\n\nb" },
        { "surrogate pair", raw(ValueType::String, { 0x3d, 0xd8, 0x00, 0xde }), "😀" },
        { "lone low surrogate", raw(ValueType::String, { 0x00, 0xde, 'x', 0 }), "\uFFFDx" },
        { "binary", raw(ValueType::Binary, { 'a', 0 }), std::nullopt },
        { "dword", raw(ValueType::Dword, { 1, 0, 0, 0 }), std::nullopt },
        { "link", raw(ValueType::Link, { 'a', 0 }), std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Writes the value as an export line, with the type's number in hex in the brackets and
        // the bytes after it. The first row's data becomes `61,00,62,00,00,00`. This way the bytes
        // pass through the real parser.
        auto const file
            = std::string("Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\K]\n\"V\"=hex(")
            + fmt::format("{:x}", static_cast<std::uint32_t>(c.value.type))
            + "):" + fmt::format("{:02x}", fmt::join(c.value.data, ",")) + "\n";
        auto registry = RegistryFile::parse(file);
        ASSERT_FALSE(registry.is_error()) << registry.error().message;
        auto key = registry->open_key(Hive::LocalMachine, "K");
        ASSERT_FALSE(key.is_error());
        auto text = read_text_value(key.value(), "V");
        // Separates a value of the wrong type, which is an error naming the value, from an empty
        // text, which is a success.
        if (c.text) {
            ASSERT_FALSE(text.is_error()) << text.error().message;
            EXPECT_EQ(text.value(), c.text);
        } else {
            ASSERT_TRUE(text.is_error());
            EXPECT_EQ(text.error().kind, ErrorKind::InvalidArgument);
            EXPECT_EQ(text.error().message, "registry value `V` is not text");
        }
        // A value that does not exist is the third outcome: success with nothing in it.
        auto missing = read_text_value(key.value(), "Other");
        ASSERT_FALSE(missing.is_error()) << missing.error().message;
        EXPECT_EQ(missing.value(), std::nullopt);
    }
}

TEST(RegistryScan, NumberValueDecoding)
{
    // `Little` and `Big` spell the same number in opposite byte orders. The other values have the
    // wrong size or the wrong type.
    auto registry = RegistryFile::parse("Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\K]\n"
                                        "\"Little\"=dword:01020304\n\"Big\"=hex(5):01,02,03,04\n"
                                        "\"Short\"=hex(4):01,02,03\n\"Long\"=hex(4):01,02,03,04,05\n"
                                        "\"Qword\"=hex(b):01,00,00,00,00,00,00,00\n\"Text\"=\"1\"\n");
    ASSERT_FALSE(registry.is_error()) << registry.error().message;
    auto key = registry->open_key(Hive::LocalMachine, "K");
    ASSERT_FALSE(key.is_error());
    EXPECT_EQ(read_number_value(key.value(), "Little").value(), 0x01020304u);
    // Big-endian data is read highest byte first: 01,02,03,04 gives 0x01020304, the same as the
    // dword above.
    EXPECT_EQ(read_number_value(key.value(), "Big").value(), 0x01020304u);
    EXPECT_EQ(read_number_value(key.value(), "Missing").value(), std::nullopt);
    // Sizes of 3, 5 and 8 bytes are refused, not padded or cut. `Qword` holds 1, which would fit
    // into 32 bits, and is refused all the same, as is the text \"1\".
    for (auto name : { "Short", "Long", "Qword", "Text" }) {
        SCOPED_TRACE(name);
        auto number = read_number_value(key.value(), name);
        ASSERT_TRUE(number.is_error());
        EXPECT_EQ(number.error().message, fmt::format("registry value `{}` is not a 32-bit number", name));
    }
}

TEST(RegistryScan, TextValueTrimsUnicodeWhiteSpace)
{
    struct Case {
        std::string_view name;
        // Holds the whole outcome of a read, error included, because registry_text_value takes a
        // failed read too and makes it none.
        ErrorOr<std::optional<std::string>> outcome;
        std::optional<std::string> expected;
    };
    // A failed read, a missing value, an empty text and one of blanks alone all end up as none, so
    // a caller need not tell them apart. The NUL row gives its lengths: 3 characters go in, the
    // leading space is trimmed, and 2 come out with the NUL still at the end.
    Case const cases[] = {
        { "failed read", Error::from_string("registry value `V` is not text", ErrorKind::InvalidArgument),
            std::nullopt },
        { "no value", std::optional<std::string> {}, std::nullopt },
        { "empty", std::string(), std::nullopt },
        { "only blanks", std::string(" \t\r\n\u00a0\u3000"), std::nullopt },
        { "trimmed", std::string("\u2028 Acme Corp \u2029"), "Acme Corp" },
        { "inner blanks kept", std::string("a  b"), "a  b" },
        { "zero-width space is not white space", std::string("\u200b"), "\u200b" },
        { "NUL is not white space", std::string(" a\0", 3), std::string("a\0", 2) },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(registry_text_value(c.outcome), c.expected);
    }
}

// A UTF-16 export can name a subkey with a lone surrogate; it cannot become an id, so it is skipped
// while its neighbours are listed.
TEST(RegistryScan, SkipsSubkeysWhoseNamesAreNotWellFormed)
{
    std::u16string text = u"Windows Registry Editor Version 5.00\r\n"
                          u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\A";
    text += char16_t { 0xDC00 };
    text += u"]\r\n\"DisplayName\"=\"Broken\"\r\n\"Publisher\"=\"Broken Pub\"\r\n"
            u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\B]\r\n"
            u"\"DisplayName\"=\"Fine\"\r\n\"Publisher\"=\"Fine Pub\"\r\n";
    // FF FE is the byte order mark of little-endian UTF-16, which tells the parser how to read
    // what follows.
    std::string file = "\xFF\xFE";
    // Writes the low byte of each unit first to match the mark: 'A', 0x0041, becomes 41 00.
    for (auto unit : text) {
        file.push_back(static_cast<char>(unit & 0xFF));
        file.push_back(static_cast<char>(unit >> 8));
    }
    auto registry = RegistryFile::parse(file);
    ASSERT_FALSE(registry.is_error()) << registry.error().message;
    // Key `B` comes after the broken one, so finding it shows that the scan went on past the bad
    // name.
    EXPECT_EQ(scan_uninstall_keys(registry.value()),
        std::vector<Package> { arp("ARP\\Machine\\X64\\B", "Fine", {}, "Fine Pub") });
    // The details must skip the same subkey: \"Broken Pub\" is missing, and the other entry is
    // filed under its lower-cased name.
    EXPECT_EQ(read_arp_details(registry.value()),
        (std::map<std::string, ArpDetails> { { "b", { "Fine Pub", std::nullopt } } }));
}

// A registry whose native view fails in the ways a real one can: an index that answers an error,
// a subkey that cannot be opened, and the same name given twice. It also checks that every key
// the scans open is closed again.
class FailingRegistry final : public platform::Registry {
public:
    // One subkey. Its position in the list serves both as its enumeration index and as its handle
    // once opened.
    struct Entry {
        std::u16string name;
        bool fails_to_enumerate { false };
        bool fails_to_open { false };
        std::string display_name;
    };
    std::vector<Entry> entries;
    // Goes up with each handle given out and down with each one closed, so 0 after a scan means
    // that all were returned. It is mutable because the overrides that change it are const.
    mutable int open_keys { 0 };

protected:
    // Has to differ from every subkey handle. Those are positions in the entry list, so it holds
    // as long as a test has no more than 1000 entries.
    static constexpr Handle ROOT = 1000;

    ErrorOr<Handle> open_key_impl(Hive hive, std::u16string_view path) const override
    {
        // One path in the machine hive exists. Any other path or hive is reported as not found,
        // which the scans must take as empty.
        if (hive != Hive::LocalMachine || path != u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall")
            return Error::from_string("registry key not found", ErrorKind::NotFound);
        ++open_keys;
        return ROOT;
    }
    ErrorOr<Handle> open_subkey_impl(Handle parent, std::u16string_view name) const override
    {
        EXPECT_EQ(parent, ROOT);
        // Takes the first entry with the name, so of two entries called `Dup` the later one can
        // never be opened.
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].name == name) {
                // Fails before the count goes up: no handle is given out, so there is nothing for
                // the scan to close.
                if (entries[i].fails_to_open)
                    return Error::from_string("access denied", ErrorKind::Io);
                ++open_keys;
                return i;
            }
        }
        return Error::from_string("registry key not found", ErrorKind::NotFound);
    }
    ErrorOr<std::optional<std::u16string>> subkey_name_impl(Handle key, std::uint32_t index) const override
    {
        EXPECT_EQ(key, ROOT);
        // Past the end the answer is a success with no name, which ends the enumeration. An error,
        // as below, concerns one index only.
        if (index >= entries.size())
            return std::optional<std::u16string> {};
        // The scan must go on to the next index after this. Stopping here would lose the entries
        // that follow.
        if (entries[index].fails_to_enumerate)
            return Error::from_string("more data", ErrorKind::Io);
        return std::optional<std::u16string> { entries[index].name };
    }
    ErrorOr<std::optional<RegistryValue>> query_value_impl(
        Handle key, std::u16string_view name) const override
    {
        // Only a subkey's display name exists. Everything else is absent, so the scan has no
        // version, publisher or location to read, and the filter values are missing too.
        if (key == ROOT || name != u"DisplayName")
            return std::optional<RegistryValue> {};
        // Widens the name character by character, which is right only for the ASCII names used
        // here.
        std::u16string text(entries[key].display_name.begin(), entries[key].display_name.end());
        RegistryValue value { ValueType::String, {} };
        for (auto unit : text) {
            // Low byte, then a zero high byte: the form in which the registry stores ASCII text.
            // No terminator follows, which the decoder allows.
            value.data.push_back(static_cast<std::uint8_t>(unit));
            value.data.push_back(0);
        }
        return value;
    }
    void close_key_impl(Handle) const override { --open_keys; }
};

TEST(RegistryScan, SkipsWhatFailsAndClosesWhatItOpens)
{
    FailingRegistry registry;
    registry.entries = {
        { u"Zeta", false, false, "Zeta" },
        { u"Unlisted", true, false, "Unlisted" },
        { u"Locked", false, true, "Locked" },
        { u"Dup", false, false, "First" },
        { u"Alpha", false, false, "Alpha" },
    };
    // Enumeration now gives `Dup` twice, but opening by name reaches the first entry both times.
    // The answer must list it once, as \"First\".
    registry.entries.push_back({ u"Dup", false, false, "Second" });

    EXPECT_EQ(scan_uninstall_keys(registry),
        (std::vector<Package> { arp("ARP\\Machine\\X64\\Alpha", "Alpha"),
            arp("ARP\\Machine\\X64\\Dup", "First"), arp("ARP\\Machine\\X64\\Zeta", "Zeta") }));
    // Covers the subkeys and the uninstall key itself. A handle kept on any path, or closed twice,
    // would leave the count off zero.
    EXPECT_EQ(registry.open_keys, 0);
    // No entry has a publisher or a location, so there is nothing to file. The call is made for
    // the count checked after it.
    EXPECT_TRUE(read_arp_details(registry).empty());
    EXPECT_EQ(registry.open_keys, 0);
}

// The overloads without a registry read the file named by MARL_REGISTRY and never fail.
TEST(RegistryScan, ReadsTheRegistryNamedByTheEnvironment)
{
    test::TempDir folder;
    auto const malformed = folder.path() / "malformed.reg";
    // The value stands before any key line, so it belongs to no key and the text cannot be parsed.
    test::write_file(malformed, "Windows Registry Editor Version 5.00\n\"outside\"=\"a key\"\n");
    auto const fixture = std::filesystem::path(MARL_TEST_FIXTURES) / "registry" / "uninstall.reg";
    {
        // Set for this block alone, so the loop below starts without it.
        test::ScopedEnv variable("MARL_REGISTRY", fixture.string());
        auto registry = load_fixture("registry/uninstall.reg");
        // The registry parsed by hand gives the expected answer, so this test need not repeat the
        // list checked earlier.
        EXPECT_EQ(scan_uninstall_keys(), scan_uninstall_keys(registry));
        EXPECT_EQ(read_arp_details(), read_arp_details(registry));
        // Without this check, two empty lists would pass the comparison above even if the variable
        // were ignored.
        EXPECT_FALSE(scan_uninstall_keys().empty());
    }
    // A file that cannot be parsed and one that does not exist end alike: the scans have no way to
    // report an error, so they list nothing.
    for (auto const& path : { malformed, folder.path() / "missing.reg" }) {
        SCOPED_TRACE(path.string());
        test::ScopedEnv variable("MARL_REGISTRY", path.string());
        EXPECT_TRUE(scan_uninstall_keys().empty());
        EXPECT_TRUE(read_arp_details().empty());
    }
}

}
}
