/*
 * Feeds registry export text to RegistryFile, either from memory through `parse` or from disk
 * through `load` and `from_environment`, then opens keys and compares what value lookups, peeks
 * and enumeration give back. Tests that parse in memory share parse_or_fail, and those that list
 * subkeys share subkey_names. The tests of the environment write their files into a TempFolder and
 * set REGISTRY_FILE_VARIABLE before each call of `from_environment`, which takes no path of its
 * own. Most failures are compared by their whole message, so a change of wording in the reader has
 * to be made here too.
 */
#include <platform/RegistryFile.h>

#include <platform/RegistryTestSupport.h>

#include <gtest/gtest.h>

#include <support/ScopedVariable.h>
#include <support/TempFolder.h>

#include <filesystem>
#include <fstream>
#include <optional>

namespace marl::platform {
namespace {

using testing::text_value;
using testing::utf16le_file;

// A gtest ASSERT cannot be used in a function that returns a value, so a parse error is recorded
// with EXPECT and an empty registry is returned. The test then goes on, and its own check of
// `open_key` stops it.
RegistryFile parse_or_fail(std::string_view file)
{
    auto registry = RegistryFile::parse(file);
    EXPECT_FALSE(registry.is_error()) << registry.error().message;
    return registry.is_error() ? RegistryFile() : registry.release_value();
}

// Walks the indices from 0 until `subkey_name` answers with no value, which is how the end of the
// list is told from an error. Names come back in the order the registry gives them, so callers can
// compare order as well as content.
std::vector<std::u16string> subkey_names(RegistryKey const& key)
{
    std::vector<std::u16string> names;
    for (std::uint32_t index = 0;; ++index) {
        auto name = key.subkey_name(index);
        EXPECT_FALSE(name.is_error());
        // An error has to end the loop too: it has no other bound, and a call that fails at every
        // index would never let it finish.
        if (name.is_error() || !name->has_value())
            return names;
        names.push_back(**name);
    }
}

TEST(RegistryFile, EmptyRegistryHasNoKeys)
{
    RegistryFile registry;
    // A key that is not there is an error of kind NotFound, whereas a value that is not there is a
    // success holding nothing. The message quotes the path as the caller wrote it.
    auto key = registry.open_key(Hive::LocalMachine, "SOFTWARE");
    ASSERT_TRUE(key.is_error());
    EXPECT_EQ(key.error().kind, ErrorKind::NotFound);
    EXPECT_EQ(key.error().message, "registry key `SOFTWARE` not found");
}

TEST(RegistryFile, KeysAndValuesIgnoreCaseButKeepTheirNames)
{
    auto registry = parse_or_fail("Windows Registry Editor Version 5.00\n"
                                  "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ünïcode Key]\n\"DisplayName\"=\"x\"\n");
    // Case is ignored outside ASCII as well: `Ü` and `Ï` here must match `Ü` and `ï` in the file.
    // Folding only A to Z would find SOFTWARE but not the key below it.
    auto key = registry.open_key(Hive::LocalMachine, "software\\ÜNÏCODE KEY");
    ASSERT_FALSE(key.is_error()) << key.error().message;
    EXPECT_EQ(key->query_value("displayname").value(), text_value(u"x"));

    auto software = registry.open_key(Hive::LocalMachine, "Software");
    ASSERT_FALSE(software.is_error());
    // The key is enumerated under the spelling of the file, not under the folded form used to find
    // it.
    EXPECT_EQ(subkey_names(software.value()), std::vector<std::u16string> { u"Ünïcode Key" });
    // `open_subkey` takes a UTF-16 name where `open_key` takes a UTF-8 path, so the matching is
    // checked through both ways in.
    EXPECT_FALSE(software->open_subkey(u"üNïCODE kEY").is_error());

    // The hives are separate trees.
    EXPECT_TRUE(registry.open_key(Hive::CurrentUser, "SOFTWARE").is_error());
    auto missing = key->query_value("Publisher");
    ASSERT_FALSE(missing.is_error()) << missing.error().message;
    EXPECT_EQ(missing.value(), std::nullopt);
}

// A peek lends the loaded file's bytes: the scratch buffer is never filled.
TEST(RegistryFile, PeekValueReadsWhatQueryValueReadsWithoutACopy)
{
    auto registry = parse_or_fail("Windows Registry Editor Version 5.00\n"
                                  "[HKEY_LOCAL_MACHINE\\K]\n\"Name\"=\"text\"\n\"Size\"=dword:0000002a\n"
                                  "\"Data\"=hex:01,02,03\n");
    auto key = registry.open_key(Hive::LocalMachine, "K");
    ASSERT_FALSE(key.is_error()) << key.error().message;
    // Two names differ in case from the file and one is absent, so a peek must agree with a query
    // on matching and on a missing value, not only on the bytes.
    for (auto name : { "Name", "size", "DATA", "Missing" }) {
        SCOPED_TRACE(name);
        // A new buffer for each name, so that the check for emptiness below speaks of this peek
        // alone.
        std::vector<std::uint8_t> scratch;
        auto peeked = key->peek_value(name, scratch);
        auto queried = key->query_value(name);
        ASSERT_FALSE(peeked.is_error() || queried.is_error());
        // This must stop the test on a mismatch: the comparisons below dereference both results
        // after testing only the peeked one.
        ASSERT_EQ(peeked->has_value(), queried->has_value());
        if (peeked.value()) {
            EXPECT_EQ((*peeked)->type, (*queried)->type);
            EXPECT_EQ(
                std::vector<std::uint8_t>((*peeked)->data.begin(), (*peeked)->data.end()), (*queried)->data);
        }
        EXPECT_TRUE(scratch.empty());
    }
}

// Subkeys come back in the registry's own order, by upper-cased name, not in file order.
TEST(RegistryFile, EnumeratesSubkeysInRegistryOrder)
{
    // Upper-cased, the names sort as A, "A B", B, C, _X. The underscore (0x5F) shows which folding
    // is used: it comes after the capitals but before the small letters, so lower-casing the names
    // would put `_x` first, and comparing them unfolded would put it before `b`.
    auto registry
        = parse_or_fail("Windows Registry Editor Version 5.00\n"
                        "[HKEY_CURRENT_USER\\U\\b]\n[HKEY_CURRENT_USER\\U\\_x]\n[HKEY_CURRENT_USER\\U\\C]\n"
                        "[HKEY_CURRENT_USER\\U\\A]\n[HKEY_CURRENT_USER\\U\\a b]\n");
    auto key = registry.open_key(Hive::CurrentUser, "U");
    ASSERT_FALSE(key.is_error());
    EXPECT_EQ(subkey_names(key.value()), (std::vector<std::u16string> { u"A", u"a b", u"b", u"C", u"_x" }));
    // There are five subkeys, so 5 is the first index past the end. The largest index must give
    // the same answer, without wrapping round to a valid one.
    EXPECT_EQ(key->subkey_name(5).value(), std::nullopt);
    EXPECT_EQ(key->subkey_name(UINT32_MAX).value(), std::nullopt);
}

TEST(RegistryFile, LaterSectionsMergeOverrideAndDelete)
{
    // The section `k` reopens `K`: `a` replaces the data of `A`, and `c` with a minus sign removes
    // `C`, while `B` is left alone. Deleting a value or a key that never existed is not an error,
    // and values below a deleted section are dropped instead of failing the parse. The last
    // section only has to parse, as no lookup below reads it.
    auto registry = parse_or_fail("Windows Registry Editor Version 5.00\n"
                                  "[HKEY_LOCAL_MACHINE\\K]\n\"A\"=\"first\"\n\"B\"=\"kept\"\n\"C\"=\"gone\"\n"
                                  "[HKEY_LOCAL_MACHINE\\K\\Old\\Deep]\n\"X\"=\"1\"\n"
                                  "[HKEY_LOCAL_MACHINE\\k]\n\"a\"=\"second\"\n\"c\"=-\n\"NeverThere\"=-\n"
                                  "[-HKEY_LOCAL_MACHINE\\K\\OLD]\n\"Ignored\"=\"in a deleted section\"\n"
                                  "[-HKEY_LOCAL_MACHINE\\No\\Such\\Key]\n"
                                  "[HKEY_CLASSES_ROOT\\.txt]\n@=\"txtfile\"\n");
    auto key = registry.open_key(Hive::LocalMachine, "K");
    ASSERT_FALSE(key.is_error());
    EXPECT_EQ(key->query_value("A").value(), text_value(u"second"));
    EXPECT_EQ(key->query_value("B").value(), text_value(u"kept"));
    EXPECT_EQ(key->query_value("C").value(), std::nullopt);
    EXPECT_EQ(key->query_value("Ignored").value(), std::nullopt);
    // Deleting `OLD` removes the key written as `Old` together with `Deep` below it, so nothing is
    // left to enumerate.
    EXPECT_TRUE(subkey_names(key.value()).empty());
    EXPECT_TRUE(registry.open_key(Hive::LocalMachine, "K\\Old\\Deep").is_error());
}

// A key deleted and written again is a new key: values after it must land in the new one, never
// in the deleted one (the parser remembers the keys of the last path it walked).
TEST(RegistryFile, RecreatesADeletedKey)
{
    // After the deletion, the sections move between depths that share a path: `K\A\B` is built
    // anew, `K\a` steps back up to its parent, and `K\A\b\C` goes one level below it. Each also
    // changes the case, so remembered keys must be matched without regard to case.
    auto registry = parse_or_fail("Windows Registry Editor Version 5.00\n"
                                  "[HKEY_LOCAL_MACHINE\\K\\A\\B]\n\"Old\"=\"1\"\n"
                                  "[-HKEY_LOCAL_MACHINE\\K\\A]\n"
                                  "[HKEY_LOCAL_MACHINE\\K\\A\\B]\n\"New\"=\"2\"\n"
                                  "[HKEY_LOCAL_MACHINE\\K\\a]\n\"InA\"=\"3\"\n"
                                  "[HKEY_LOCAL_MACHINE\\K\\A\\b\\C]\n\"InC\"=\"4\"\n");
    auto b = registry.open_key(Hive::LocalMachine, "K\\A\\B");
    ASSERT_FALSE(b.is_error());
    // `Old` would show up here if the second `K\A\B` section had been joined to the deleted key.
    EXPECT_EQ(b->query_value("Old").value(), std::nullopt);
    EXPECT_EQ(b->query_value("New").value(), text_value(u"2"));
    EXPECT_EQ(registry.open_key(Hive::LocalMachine, "K\\A")->query_value("InA").value(), text_value(u"3"));
    EXPECT_EQ(
        registry.open_key(Hive::LocalMachine, "K\\A\\B\\C")->query_value("InC").value(), text_value(u"4"));
    // One name is expected, because the recreated key takes the place of the deleted one and `a`
    // is the same key as `A`.
    EXPECT_EQ(subkey_names(registry.open_key(Hive::LocalMachine, "K").value()),
        std::vector<std::u16string> { u"A" });
}

// A UTF-16 export can hold a key name that is not well-formed UTF-16; it comes back unit for unit
// so that the caller decides what to do with it.
TEST(RegistryFile, KeepsKeyNamesThatAreNotWellFormed)
{
    std::u16string file = u"Windows Registry Editor Version 5.00\r\n[HKEY_LOCAL_MACHINE\\K\\";
    file += char16_t { 0xD800 };
    file += u"x]\r\n\"V\"=dword:00000001\r\n";
    auto registry = parse_or_fail(utf16le_file(file));
    auto key = registry.open_key(Hive::LocalMachine, "K");
    ASSERT_FALSE(key.is_error());
    auto name = key->subkey_name(0);
    ASSERT_FALSE(name.is_error());
    EXPECT_EQ(**name, (std::u16string { char16_t { 0xD800 }, u'x' }));
    // The name that was enumerated must also open the key. Only the UTF-16 call can do this, since
    // a lone surrogate has no valid UTF-8 form to put in a path for `open_key`.
    auto subkey = key->open_subkey(**name);
    ASSERT_FALSE(subkey.is_error());
    EXPECT_EQ(subkey->query_value("V").value()->type, ValueType::Dword);
}

TEST(RegistryFile, RejectsBadPaths)
{
    auto registry = parse_or_fail("Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\A\\B]\n");
    // An empty path names the root of the hive, so it opens even though empty components inside a
    // path do not.
    EXPECT_FALSE(registry.open_key(Hive::LocalMachine, "").is_error());
    EXPECT_FALSE(registry.open_key(Hive::LocalMachine, "A\\B").is_error());
    // The first three paths have an empty component in the middle, at the end or at the start, and
    // these are refused rather than collapsed. The last is well formed but goes one key deeper
    // than the file does.
    for (auto path : { "A\\\\B", "A\\", "\\A", "A\\B\\C" }) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(registry.open_key(Hive::LocalMachine, path).is_error());
    }
    // The byte 0xFF occurs nowhere in valid UTF-8, so the path fails at conversion, with a message
    // of its own instead of "not found".
    auto not_utf8 = registry.open_key(Hive::LocalMachine, "\xFF");
    ASSERT_TRUE(not_utf8.is_error());
    EXPECT_EQ(not_utf8.error().message, "registry key path is not UTF-8");
}

std::filesystem::path write_file(std::filesystem::path const& path, std::string_view contents)
{
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete when the path is returned. Binary mode keeps the line endings as given.
    std::ofstream(path, std::ios::binary) << contents;
    return path;
}

TEST(RegistryFile, LoadsTheFileNamedByTheEnvironment)
{
    marl::testing::TempFolder folder;
    auto good
        = write_file(folder / "good.reg", "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\K]\n");
    auto bad
        = write_file(folder / "bad.reg", "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\K\n");

    // `has_key` is looked at only when `error` is empty, because a failed load leaves no registry
    // to ask.
    struct Case {
        std::string_view name;
        std::optional<std::string> variable;
        bool has_key;
        std::string error; // empty: loads
    };
    // An unset variable, an empty one and a path to no file all load as a registry without keys.
    // Only something that exists but cannot be read or parsed is an error. The folder's message
    // carries Linux's text and number for reading a directory.
    Case const cases[] = {
        { "no variable", std::nullopt, false, "" },
        { "empty variable", "", false, "" },
        { "no such file", (folder.path() / "missing.reg").string(), false, "" },
        { "a file", good.string(), true, "" },
        { "malformed file", bad.string(), false,
            "malformed registry file `" + bad.string() + "`: line 2: unterminated key name" },
        { "a folder", folder.path().string(), false,
            "cannot read registry file `" + folder.path().string() + "`: Is a directory (os error 21)" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        marl::testing::ScopedVariable variable(std::string(REGISTRY_FILE_VARIABLE), c.variable);
        auto registry = RegistryFile::from_environment();
        if (!c.error.empty()) {
            ASSERT_TRUE(registry.is_error());
            EXPECT_EQ(registry.error().message, c.error);
            continue;
        }
        ASSERT_FALSE(registry.is_error()) << registry.error().message;
        EXPECT_EQ(!registry->open_key(Hive::CurrentUser, "K").is_error(), c.has_key);
    }
}

// Scans reuse the tree parsed from the same bytes: a file rewritten in place, with as many bytes
// and in the same tick of the file clock, must still be read anew, and a registry handed out
// earlier keeps its own tree.
TEST(RegistryFile, FromEnvironmentFollowsEveryChangeOfTheFile)
{
    marl::testing::TempFolder folder;
    auto path = folder / "machine.reg";
    // `Old` and `New` have the same length, so rewriting the file leaves its size unchanged and
    // only its content tells the two versions apart.
    auto write = [&](std::string_view key) {
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            << "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\" << key << "]\n";
    };
    marl::testing::ScopedVariable variable(std::string(REGISTRY_FILE_VARIABLE), path.string());
    auto has_key = [](RegistryFile const& registry, std::string_view key) {
        return !registry.open_key(Hive::CurrentUser, key).is_error();
    };

    write("Old");
    // `first` is kept across the rewrite on purpose: at the end it must still show `Old`, so a
    // reload may not alter a tree that has already been handed out.
    auto first = RegistryFile::from_environment();
    auto again = RegistryFile::from_environment();
    write("New");
    auto changed = RegistryFile::from_environment();
    ASSERT_FALSE(first.is_error() || again.is_error() || changed.is_error());
    EXPECT_TRUE(has_key(again.value(), "Old"));
    EXPECT_TRUE(has_key(changed.value(), "New"));
    EXPECT_FALSE(has_key(changed.value(), "Old"));
    EXPECT_TRUE(has_key(first.value(), "Old"));

    // The path has just loaded well, so an error here shows that the earlier tree is not used in
    // place of a file that no longer parses.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        << "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\New\n";
    auto broken = RegistryFile::from_environment();
    ASSERT_TRUE(broken.is_error());
    EXPECT_EQ(broken.error().message,
        "malformed registry file `" + path.string() + "`: line 2: unterminated key name");
    std::filesystem::remove(path);
    // With the file gone the result is an empty registry, not the last tree that was read.
    auto removed = RegistryFile::from_environment();
    ASSERT_FALSE(removed.is_error());
    EXPECT_FALSE(has_key(removed.value(), "New"));
}

TEST(RegistryFile, LoadNamesAMissingFile)
{
    marl::testing::TempFolder folder;
    auto path = folder / "missing.reg";
    // `load` reports a missing file as NotFound, where `from_environment` takes the same case for
    // an empty registry.
    auto registry = RegistryFile::load(path);
    ASSERT_TRUE(registry.is_error());
    EXPECT_EQ(registry.error().kind, ErrorKind::NotFound);
    EXPECT_EQ(registry.error().message, "registry file `" + path.string() + "` not found");
}

}
}
