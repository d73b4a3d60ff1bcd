/*
 * Checks the reading of exported registry files, from their bytes to the stored values. Most tests
 * pass a whole file to RegistryFile::parse, open a key by hive and path, and compare a value's
 * type and raw bytes. The tests for malformed and deeply nested files call parse_reg_file
 * directly, as they need only its outcome. Together they fix the accepted encodings, the form of
 * each value, the exact error texts with their line numbers, and the depth limit for keys.
 */
#include <platform/RegFileParser.h>

#include <platform/RegistryFile.h>
#include <platform/RegistryTestSupport.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace marl::platform {
namespace {

using testing::text_value;
using testing::utf16le_file;

// Binary mode matters: byte order marks and line ends must reach the parser just as they stand in
// the fixture.
std::string read_fixture(std::string_view name)
{
    std::ifstream stream(std::string(MARL_TEST_FIXTURES) + "/" + std::string(name), std::ios::binary);
    return { std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>() };
}

// The data is given in stored order, so numbers are written with their lowest byte first.
RegistryValue bytes(ValueType type, std::vector<std::uint8_t> data)
{
    return RegistryValue { type, std::move(data) };
}

// The same export written in each encoding regedit and editors produce must read the same.
TEST(RegFileParser, ReadsEveryEncodingOfAnExport)
{
    for (auto name : { "export-utf16le.reg", "export-utf8.reg", "export-utf8-bom.reg" }) {
        SCOPED_TRACE(name);
        auto registry = RegistryFile::parse(read_fixture(name));
        ASSERT_FALSE(registry.is_error()) << registry.error().message;
        // The root key is passed as a Hive, and the path holds only what follows it in the file.
        auto key = registry->open_key(Hive::LocalMachine, "SOFTWARE\\Marl Test");
        ASSERT_FALSE(key.is_error()) << key.error().message;

        struct Expected {
            std::string_view name;
            RegistryValue value;
        };
        // Numbers are stored lowest byte first: Count is 10, and Big is 0x0123456789abcdef. Lines
        // holds the texts `a` and `bc` in UTF-16, each ended by a zero unit, with one more zero
        // unit to end the list, which makes 12 bytes. The entry with an empty name is the key's
        // default value.
        Expected const expected[] = {
            { "", text_value(u"default text") },
            { "Path", text_value(u"C:\\Program Files\\\"Quoted\" Dir\\") },
            { "Größe", text_value(u"Ünïcödé ✓ 😀") },
            { "Count", bytes(ValueType::Dword, { 0x0a, 0, 0, 0 }) },
            { "Expand", text_value(u"%TEMP%\\x", ValueType::ExpandString) },
            { "Lines", bytes(ValueType::MultiString, { 'a', 0, 0, 0, 'b', 0, 'c', 0, 0, 0, 0, 0 }) },
            { "Big", bytes(ValueType::Qword, { 0xef, 0xcd, 0xab, 0x89, 0x67, 0x45, 0x23, 0x01 }) },
            { "Blob",
                bytes(ValueType::Binary,
                    { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23,
                        24, 25, 26, 27, 28, 29, 30, 31 }) },
        };
        for (auto const& entry : expected) {
            SCOPED_TRACE(entry.name);
            auto value = key->query_value(entry.name);
            ASSERT_FALSE(value.is_error()) << value.error().message;
            EXPECT_EQ(value.value(), entry.value);
        }

        auto child = registry->open_key(Hive::CurrentUser, "Software\\Marl Test\\Child");
        ASSERT_FALSE(child.is_error()) << child.error().message;
        // A value with empty text must still be found, not reported as missing.
        auto empty = child->query_value("Empty");
        ASSERT_FALSE(empty.is_error());
        EXPECT_EQ(empty.value(), text_value(u""));
    }
}

struct ValueCase {
    std::string_view name;
    std::string_view line; // the value line under [HKEY_LOCAL_MACHINE\K]
    RegistryValue expected;
    // The name to look up, without the file's escapes: `"V\"x"` in the line is asked for as `V"x`.
    std::string_view value_name { "V" };
};

TEST(RegFileParser, ReadsEachValueForm)
{
    // `dword:` gives a number, which is stored lowest byte first, so `0000000a` becomes 0a 00 00
    // 00. `hex:` lists bytes in stored order, so `hex(5):00,00,00,01` stays as written. The type
    // in brackets is itself hexadecimal, so `hex(b)` is type 11, a Qword, and a type without a
    // name keeps its number. A backslash after hex data joins the next line, whose leading blanks
    // are skipped.
    ValueCase const cases[] = {
        { "text", R"("V"="plain")", text_value(u"plain") },
        { "empty text", R"("V"="")", text_value(u"") },
        { "escapes", R"("V"="a\\b\"c")", text_value(u"a\\b\"c") },
        { "semicolon and brackets inside text", R"("V"="; [not a key]")", text_value(u"; [not a key]") },
        { "escaped name", R"("V\"x"="1")", text_value(u"1"), "V\"x" },
        { "blanks around =", "\"V\" \t= \"spaced\"  ", text_value(u"spaced") },
        { "dword", R"("V"=dword:0000000a)", bytes(ValueType::Dword, { 0x0a, 0, 0, 0 }) },
        { "dword maximum", R"("V"=dword:FFFFFFFF)", bytes(ValueType::Dword, { 0xff, 0xff, 0xff, 0xff }) },
        { "dword short form", R"("V"=DWORD:1)", bytes(ValueType::Dword, { 1, 0, 0, 0 }) },
        { "binary", R"("V"=hex:de,AD,be,ef)", bytes(ValueType::Binary, { 0xde, 0xad, 0xbe, 0xef }) },
        { "empty binary", R"("V"=hex:)", bytes(ValueType::Binary, {}) },
        { "binary with trailing comma", R"("V"=hex:01,02,)", bytes(ValueType::Binary, { 1, 2 }) },
        { "expand text", R"("V"=hex(2):41,00,00,00)", bytes(ValueType::ExpandString, { 'A', 0, 0, 0 }) },
        { "multi text", R"("V"=hex(7):41,00,00,00,00,00)",
            bytes(ValueType::MultiString, { 'A', 0, 0, 0, 0, 0 }) },
        { "qword", R"("V"=hex(b):01,00,00,00,00,00,00,00)",
            bytes(ValueType::Qword, { 1, 0, 0, 0, 0, 0, 0, 0 }) },
        { "big-endian dword", R"("V"=hex(5):00,00,00,01)", bytes(ValueType::DwordBigEndian, { 0, 0, 0, 1 }) },
        { "none type", R"("V"=hex(0):)", bytes(ValueType::None, {}) },
        { "unknown type kept", R"("V"=hex(ffff0001):2a)",
            bytes(static_cast<ValueType>(0xffff0001), { 0x2a }) },
        { "continued over lines", "\"V\"=hex:01,02,\\\n  03,04,\\\r\n    05",
            bytes(ValueType::Binary, { 1, 2, 3, 4, 5 }) },
        { "continued with blanks after the backslash", "\"V\"=hex:01,\\  \n  02",
            bytes(ValueType::Binary, { 1, 2 }) },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The row's value is the sole one in the file, under a fixed header and key, so a failure
        // can only come from its own line.
        auto file = std::string("Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\K]\n")
            + std::string(c.line) + "\n";
        auto registry = RegistryFile::parse(file);
        ASSERT_FALSE(registry.is_error()) << registry.error().message;
        auto key = registry->open_key(Hive::LocalMachine, "K");
        ASSERT_FALSE(key.is_error());
        auto value = key->query_value(c.value_name);
        ASSERT_FALSE(value.is_error()) << value.error().message;
        EXPECT_EQ(value.value(), c.expected);
    }
}

TEST(RegFileParser, ReadsTheDefaultValueUnderAnEmptyName)
{
    // An unquoted `@` takes the place of the name for the default value.
    auto registry
        = RegistryFile::parse("Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\K]\n@=\"d\"\n");
    ASSERT_FALSE(registry.is_error());
    EXPECT_EQ(registry->open_key(Hive::CurrentUser, "K")->query_value("").value(), text_value(u"d"));
}

// The older export format writes text in hex data as 8-bit characters; they are kept as UTF-16LE
// like every other text value.
TEST(RegFileParser, ConvertsOlderFormatHexTextToUtf16)
{
    // The bytes 25,41,25,00 spell `%A%` with its ending zero and are widened to UTF-16 because
    // type 2 is text. The same kind of bytes under plain `hex:` are binary and must stay two
    // bytes, 25 and 41.
    auto registry = RegistryFile::parse("REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\K]\r\n\"S\"=\"t\"\r\n"
                                        "\"E\"=hex(2):25,41,25,00\r\n\"B\"=hex:25,41\r\n");
    ASSERT_FALSE(registry.is_error()) << registry.error().message;
    auto key = registry->open_key(Hive::LocalMachine, "K");
    EXPECT_EQ(key->query_value("S").value(), text_value(u"t"));
    EXPECT_EQ(key->query_value("E").value(), text_value(u"%A%", ValueType::ExpandString));
    EXPECT_EQ(key->query_value("B").value(), bytes(ValueType::Binary, { 0x25, 0x41 }));
}

struct MalformedCase {
    std::string_view name;
    // A string of its own, since most rows join it from a shared start and their own text.
    std::string file;
    std::string_view message;
};

TEST(RegFileParser, RejectsMalformedFilesNamingTheLine)
{
    std::string const header = "Windows Registry Editor Version 5.00\r\n";
    std::string const key = header + "[HKEY_LOCAL_MACHINE\\K]\r\n";
    MalformedCase const cases[] = {
        { "empty file", "", "line 1: missing header \"Windows Registry Editor Version 5.00\"" },
        { "no header", "[HKEY_LOCAL_MACHINE\\K]\n",
            "line 1: missing header \"Windows Registry Editor Version 5.00\"" },
        { "other version", "Windows Registry Editor Version 6.00\n",
            "line 1: missing header \"Windows Registry Editor Version 5.00\"" },
        { "unterminated key", header + "[HKEY_LOCAL_MACHINE\\K\n", "line 2: unterminated key name" },
        { "text after key", header + "[HKEY_LOCAL_MACHINE\\K] x\n",
            "line 2: unexpected text after the key name" },
        { "unknown root", header + "\n[HKEY_SOMEWHERE\\K]\n", "line 3: unknown root key `HKEY_SOMEWHERE`" },
        { "empty key name", header + "[HKEY_LOCAL_MACHINE\\A\\\\B]\n",
            "line 2: empty key name in `HKEY_LOCAL_MACHINE\\A\\\\B`" },
        { "empty root", header + "[]\n", "line 2: empty key name in ``" },
        { "value before any key", header + "\"V\"=\"x\"\n", "line 2: value outside a key" },
        { "unterminated value text", key + "\"V\"=\"x\n", "line 3: unterminated text" },
        { "unterminated name", key + "\"V=\"x\"\n", "line 3: expected `=` after the value name" },
        { "escape at line end", key + "\"V\"=\"x\\\n", "line 3: unterminated text" },
        { "unknown escape", key + "\"V\"=\"C:\\temp\"\n", "line 3: unknown escape `\\t`" },
        { "missing =", key + "\"V\" \"x\"\n", "line 3: expected `=` after the value name" },
        { "text after value", key + "\"V\"=\"x\" y\n", "line 3: unexpected text after the value" },
        { "unknown data", key + "\"V\"=qword:1\n", "line 3: unrecognised value data" },
        { "dword too long", key + "\"V\"=dword:100000000\n", "line 3: invalid dword value `100000000`" },
        { "dword not hex", key + "\"V\"=dword:12g4\n", "line 3: invalid dword value `12g4`" },
        { "dword empty", key + "\"V\"=dword:\n", "line 3: invalid dword value ``" },
        { "bad hex byte", key + "\"V\"=hex:01,zz\n", "line 3: invalid hex byte `zz`" },
        { "hex byte too wide", key + "\"V\"=hex:0102\n", "line 3: invalid hex byte `0102`" },
        { "empty hex byte", key + "\"V\"=hex:01,,02\n", "line 3: invalid hex byte ``" },
        { "bad hex type", key + "\"V\"=hex(q):01\n", "line 3: invalid value type in `hex(q):01`" },
        { "hex type without colon", key + "\"V\"=hex(2)01\n", "line 3: invalid value type in `hex(2)01`" },
        { "bad byte on a continued line", key + "\"V\"=hex:01,\\\n  xx\n", "line 3: invalid hex byte `xx`" },
        { "continued past the end", key + "\"V\"=hex:01,\\",
            "line 3: hex data continued past the end of the file" },
        { "stray text", key + "V=1\n", "line 3: unrecognised line" },
        { "older format bad text", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\K]\n\"V\"=hex(1):ff,00\n",
            "line 3: invalid UTF-8 in a text value" },
        { "invalid UTF-8", key + "\"V\"=\"ok\"\n\"W\"=\"\xC3\x28\"\n", "line 4: invalid UTF-8" },
        { "odd UTF-16 length", "\xFF\xFE\x57", "UTF-16 text with an odd number of bytes" },
        { "big-endian UTF-16", "\xFE\xFF\x00\x57", "UTF-16 big-endian text is not supported" },
        { "UTF-16 error line",
            utf16le_file(u"Windows Registry Editor Version "
                         u"5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\K]\r\n\"V\"=hex:1,2,3q\r\n"),
            "line 4: invalid hex byte `3q`" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = parse_reg_file(c.file);
        ASSERT_TRUE(result.is_error());
        EXPECT_EQ(result.error().message, c.message);
        // Whatever is wrong with the content, the kind is the same; only the message tells the
        // cases apart.
        EXPECT_EQ(result.error().kind, ErrorKind::InvalidArgument);
    }
}

// Windows keeps keys at most 512 levels deep; a deeper path must be refused before it is built,
// since walking and freeing the tree recurses once per level.
TEST(RegFileParser, RefusesKeysNestedTooDeep)
{
    // The root counts as a level: HKEY_LOCAL_MACHINE and 511 parts below it make exactly 512, the
    // deepest path still accepted.
    std::string path = "HKEY_LOCAL_MACHINE";
    for (int i = 0; i < 511; ++i)
        path += "\\k";
    auto at_limit = parse_reg_file("Windows Registry Editor Version 5.00\n[" + path + "]\n");
    EXPECT_FALSE(at_limit.is_error());

    // The path grows from 512 levels to 100512. That is far past the limit, so that a parser which
    // built the tree before checking would risk running out of stack.
    for (int i = 0; i < 100000; ++i)
        path += "\\k";
    auto too_deep = parse_reg_file("Windows Registry Editor Version 5.00\n[" + path + "]\n");
    ASSERT_TRUE(too_deep.is_error());
    EXPECT_EQ(too_deep.error().message, "line 2: key nested deeper than 512 levels");
}

// Line ends are looked for among the bytes of a UTF-16 file: a unit with a 0x0A byte that is not a
// line feed (U+010A, U+0A05, U+0A0A) stays inside its line.
TEST(RegFileParser, KeepsUnitsWithALineFeedByteInTheirLine)
{
    // In UTF-16LE, U+010A is stored as 0A 01, U+0A05 as 05 0A and U+0A0A as 0A 0A, so the 0A byte
    // comes first, second and in both places. A real line feed is 0A 00 at the start of a unit.
    // The characters stand in the key, the value name and the text, since a wrong split could harm
    // each of them.
    auto registry = RegistryFile::parse(utf16le_file(u"Windows Registry Editor Version 5.00\r\n"
                                                     u"[HKEY_LOCAL_MACHINE\\K\u010A\u0A05]\r\n"
                                                     u"\"\u0A0A\"=\"a\u010Ab\u0A05\"\r\n"));
    ASSERT_FALSE(registry.is_error()) << registry.error().message;
    auto key = registry->open_key(Hive::LocalMachine, "K\u010A\u0A05");
    ASSERT_FALSE(key.is_error()) << key.error().message;
    EXPECT_EQ(key->query_value("\u0A0A").value(), text_value(u"a\u010Ab\u0A05"));
}

TEST(RegFileParser, SkipsBlankAndCommentLines)
{
    // A comment line is one whose first character after blanks is `;`, and a value line may be
    // indented too. Inside quotes a semicolon is plain text, as a row of ReadsEachValueForm shows.
    auto registry = RegistryFile::parse("Windows Registry Editor Version 5.00\n\n; a comment\n  \t\n"
                                        "[HKEY_LOCAL_MACHINE\\K]\n   ; indented comment\n  \"V\"=\"x\"\n\n");
    ASSERT_FALSE(registry.is_error()) << registry.error().message;
    EXPECT_EQ(registry->open_key(Hive::LocalMachine, "K")->query_value("V").value(), text_value(u"x"));
}

}
}
