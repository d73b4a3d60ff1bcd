/*
 * Runs `system_registry` against the real Windows registry. Each test writes its entries with the
 * native API through UninstallEntry, reads them back through Registry and RegistryKey, and
 * compares the two. An entry creates its key when constructed and deletes it when destroyed, so it
 * must stay alive while the test reads. Entries get random names, which keeps them apart from
 * installed programs. Writing to the machine's key needs rights that the user may lack, and that
 * test is then skipped.
 */
#include <platform/Registry.h>

#include <platform/RegistryTestSupport.h>
#include <platform/Utf16.h>

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace marl::platform {
namespace {

using testing::text_value;
using testing::utf16le;

constexpr std::string_view UNINSTALL = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr std::string_view UNINSTALL_32
    = "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// wchar_t has 16 bits on Windows, so the units are copied one for one and surrogate pairs survive.
std::wstring wide(std::u16string_view text)
{
    return std::wstring(text.begin(), text.end());
}

// A name no other run uses, with a character outside the Basic Multilingual Plane in it.
std::u16string unique_name()
{
    std::random_device entropy;
    auto number = std::to_string(entropy());
    return u"Marl test \u00e9\u5b89\U0001F600 " + std::u16string(number.begin(), number.end());
}

// A program's subkey below the Uninstall key of `root`, written through the registry API in the
// view `view` (KEY_WOW64_64KEY or KEY_WOW64_32KEY), deleted with everything below it at the end.
class UninstallEntry {
public:
    UninstallEntry(HKEY root, REGSAM view, std::u16string name)
        : m_root(root)
        , m_view(view)
        , m_name(std::move(name))
    {
        auto path = wide(to_utf16(UNINSTALL).value()) + L"\\" + wide(m_name);
        // The status is kept, not asserted, because a gtest ASSERT cannot be used in a
        // constructor. Callers must check `status()` before they call `set`, as `m_key` stays null
        // when the key could not be created.
        m_status = RegCreateKeyExW(
            root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &m_key, nullptr);
    }
    ~UninstallEntry()
    {
        if (m_key)
            RegCloseKey(m_key);
        HKEY parent = nullptr;
        auto parent_path = wide(to_utf16(UNINSTALL).value());
        // The parent is opened in the view the entry was written in. Without `m_view` the 32-bit
        // entry would be looked for among the 64-bit ones and left behind.
        if (RegOpenKeyExW(m_root, parent_path.c_str(), 0, KEY_ALL_ACCESS | m_view, &parent)
            == ERROR_SUCCESS) {
            RegDeleteTreeW(parent, wide(m_name).c_str());
            RegCloseKey(parent);
        }
    }
    // A copy would close the same handle and delete the same key a second time.
    UninstallEntry(UninstallEntry const&) = delete;
    UninstallEntry& operator=(UninstallEntry const&) = delete;

    LSTATUS status() const { return m_status; }
    std::u16string const& name() const { return m_name; }

    // Writes the bytes exactly as given. Text therefore has to bring its own terminating NUL,
    // which `set_text` gets from `text_value`.
    void set(std::u16string_view value_name, DWORD type, std::vector<std::uint8_t> const& data) const
    {
        ASSERT_EQ(RegSetValueExW(
                      m_key, wide(value_name).c_str(), 0, type, data.data(), static_cast<DWORD>(data.size())),
            ERROR_SUCCESS);
    }
    void set_text(std::u16string_view value_name, std::u16string_view text, DWORD type = REG_SZ) const
    {
        set(value_name, type, text_value(text).data);
    }

private:
    HKEY m_root;
    REGSAM m_view;
    std::u16string m_name;
    HKEY m_key { nullptr };
    LSTATUS m_status { ERROR_SUCCESS };
};

// The subkey names of a key, in the registry's order.
std::vector<std::u16string> subkey_names(RegistryKey const& key)
{
    std::vector<std::u16string> names;
    for (std::uint32_t index = 0;; ++index) {
        auto name = key.subkey_name(index);
        if (name.is_error() || !name.value())
            return names;
        names.push_back(**name);
    }
}

// Gives a value only if each step works: the view opens, its enumeration lists the exact name, the
// subkey opens, and DisplayName is a plain string. The name has to be listed as well as opened, so
// one call tests both ways of reaching a key.
std::optional<std::u16string> display_name(
    Registry const& registry, Hive hive, std::string_view view, std::u16string const& name)
{
    auto uninstall = registry.open_key(hive, view);
    if (uninstall.is_error())
        return std::nullopt;
    auto names = subkey_names(uninstall.value());
    if (std::find(names.begin(), names.end(), name) == names.end())
        return std::nullopt;
    auto entry = uninstall->open_subkey(name);
    if (entry.is_error())
        return std::nullopt;
    auto value = entry->query_value("DisplayName");
    if (value.is_error() || !value.value() || value.value()->type != ValueType::String)
        return std::nullopt;
    auto const& bytes = value.value()->data;
    std::u16string text;
    // Joins two bytes, low one first: E9 00 becomes 0x00E9. The bound `i + 1` leaves out an odd
    // last byte instead of reading past the end.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        text += static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8);
    // The stored text ends in a NUL, which the expected strings in the test do not have.
    while (!text.empty() && text.back() == u'\0')
        text.pop_back();
    return text;
}

// Both views of the machine's key and the user's key, each written in its own view through the
// API, are read back where the scan looks: the 32-bit view by its WOW6432Node path.
TEST(RegistryWindows, ReadsEveryViewOfTheUninstallKeys)
{
    auto name = unique_name();
    // The three entries share one name and differ in their DisplayName, so the text that comes
    // back shows which view answered. This one is created first because it decides whether the
    // test can run at all.
    UninstallEntry native(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, name);
    if (native.status() == ERROR_ACCESS_DENIED)
        GTEST_SKIP() << "this user may not write the machine's Uninstall key";
    ASSERT_EQ(native.status(), ERROR_SUCCESS);
    UninstallEntry wow(HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, name);
    ASSERT_EQ(wow.status(), ERROR_SUCCESS);
    UninstallEntry user(HKEY_CURRENT_USER, 0, name);
    ASSERT_EQ(user.status(), ERROR_SUCCESS);
    native.set_text(u"DisplayName", u"Native \U0001F600");
    wow.set_text(u"DisplayName", u"Thirty-two");
    user.set_text(u"DisplayName", u"User's own");

    auto registry = MUST(system_registry());
    EXPECT_EQ(display_name(*registry, Hive::LocalMachine, UNINSTALL, name), u"Native \U0001F600");
    EXPECT_EQ(display_name(*registry, Hive::LocalMachine, UNINSTALL_32, name), u"Thirty-two");
    EXPECT_EQ(display_name(*registry, Hive::CurrentUser, UNINSTALL, name), u"User's own");
}

TEST(RegistryWindows, AnswersValuesAsStored)
{
    UninstallEntry entry(HKEY_CURRENT_USER, 0, unique_name());
    ASSERT_EQ(entry.status(), ERROR_SUCCESS);
    // Past the first read's buffer, so the read is made again with the size the registry gives.
    std::u16string long_text(3000, u'x');
    // The length is passed explicitly because the text contains NULs, at which the literal would
    // otherwise end: 3 + 1 + 3 + 2 = 9 units, the last NUL closing the whole list.
    std::vector<std::uint8_t> multi = utf16le(std::u16string(u"one\0two\0\0", 9));
    entry.set_text(u"Text", u"Caf\u00e9 \U0001F600");
    entry.set_text(u"Expand", u"%ProgramFiles%\\Marl", REG_EXPAND_SZ);
    entry.set(u"Multi", REG_MULTI_SZ, multi);
    entry.set(u"Number", REG_DWORD, { 1, 0, 0, 0 });
    entry.set(u"Empty", REG_BINARY, {});
    entry.set_text(u"Long", long_text);
    entry.set_text(u"Gr\u00f6\u00dfe \u5b89", u"named in full Unicode");
    // An empty value name stands for the key's default value, so it must reach the registry as a
    // name like the others.
    entry.set_text(u"", u"the default value");

    auto registry = MUST(system_registry());
    auto key = MUST(registry->open_key(Hive::CurrentUser, std::string(UNINSTALL)));
    auto program = MUST(key.open_subkey(entry.name()));
    struct Case {
        std::string_view name;
        RegistryValue expected;
    };
    Case const cases[] = {
        { "Text", text_value(u"Caf\u00e9 \U0001F600") },
        // Expanding is the reader's choice: the value comes as it is stored.
        { "Expand", text_value(u"%ProgramFiles%\\Marl", ValueType::ExpandString) },
        { "Multi", { ValueType::MultiString, multi } },
        { "Number", { ValueType::Dword, { 1, 0, 0, 0 } } },
        { "Empty", { ValueType::Binary, {} } },
        { "Long", text_value(long_text) },
        { "Gr\u00f6\u00dfe \u5b89", text_value(u"named in full Unicode") },
        { "", text_value(u"the default value") },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto value = program.query_value(c.name);
        ASSERT_FALSE(value.is_error()) << value.error().message;
        // Type and bytes are compared together, terminating NULs included, so a reader that trims
        // or converts the data fails here.
        EXPECT_EQ(value.value(), c.expected);
    }
}

TEST(RegistryWindows, MissingKeysAreNotFoundAndMissingValuesNone)
{
    UninstallEntry entry(HKEY_CURRENT_USER, 0, unique_name());
    ASSERT_EQ(entry.status(), ERROR_SUCCESS);
    auto registry = MUST(system_registry());
    auto key = MUST(registry->open_key(Hive::CurrentUser, std::string(UNINSTALL)));
    auto program = MUST(key.open_subkey(entry.name()));

    auto value = program.query_value("Missing");
    ASSERT_FALSE(value.is_error()) << value.error().message;
    EXPECT_EQ(value.value(), std::nullopt);

    auto path = registry->open_key(Hive::LocalMachine, "SOFTWARE\\Marl missing key");
    ASSERT_TRUE(path.is_error());
    EXPECT_EQ(path.error().kind, ErrorKind::NotFound);
    EXPECT_EQ(path.error().message, "registry key `SOFTWARE\\Marl missing key` not found");

    // A subkey name is one name: a backslash does not reach further down.
    auto software = MUST(registry->open_key(Hive::CurrentUser, "SOFTWARE"));
    // RegOpenKeyExW itself accepts a path with backslashes, so the refusal has to come from
    // `open_subkey`.
    auto nested = software.open_subkey(u"Microsoft\\Windows");
    ASSERT_TRUE(nested.is_error());
    EXPECT_EQ(nested.error().kind, ErrorKind::NotFound);
    // The entry was created without subkeys, so the walk must end at index 0.
    EXPECT_TRUE(subkey_names(program).empty());
}

}
}
