/*
 * Checks the path from a front-end folder to the table built into the program and back. Brotli
 * streams are first tested alone, for exact round trips and for refusal of wrong sizes. The
 * generated table is then unpacked and compared with the files on disk, and the catalog with its
 * source file. Last come the empty results for a folder that does not exist.
 */
#include <assets/Brotli.h>
#include <assets/EmbeddedFile.h>
#include <assets/FrontendPath.h>
#include <assets/embedgen/EmbedGenerator.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace marl::assets::fixture {
// Each generated table has a namespace of its own, so these names can stand in one program beside
// marl::assets::builtin_catalog().
std::span<EmbeddedFile const> frontend_files();
std::string_view builtin_catalog();
}

namespace marl::assets::empty {
std::span<EmbeddedFile const> frontend_files();
std::string_view builtin_catalog();
}

namespace {

namespace fs = std::filesystem;
using marl::assets::brotli_decompress;
using marl::assets::embedgen::brotli_compress;

std::string read_bytes(fs::path const& path)
{
    // Binary mode keeps Windows from translating line endings, which would spoil the byte-for-byte
    // comparisons.
    std::ifstream in(path, std::ios::binary);
    // ASSERT macros need a void function, so an unreadable file is reported here and the function
    // goes on to return an empty string.
    EXPECT_TRUE(in) << path;
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// The table holds UTF-8 paths; on Windows a path's narrow form is another code page.
fs::path utf8_path(std::string_view text)
{
    return fs::path(std::u8string(text.begin(), text.end()));
}

std::string utf8_of(fs::path const& path)
{
    // The generic form separates folders with "/" on all platforms, as the table's paths do.
    auto text = path.generic_u8string();
    return { text.begin(), text.end() };
}

std::string random_bytes(std::size_t count)
{
    // The fixed seed yields the same bytes on each run, so a failure can be repeated.
    std::mt19937 generator(7);
    std::string bytes(count, '\0');
    for (auto& b : bytes)
        b = static_cast<char>(generator() & 0xFF);
    return bytes;
}

}

TEST(Brotli, RoundTripsAndRefusesAWrongSize)
{
    std::string every_byte;
    for (int i = 0; i < 256; ++i)
        every_byte += static_cast<char>(i);
    struct Case {
        std::string_view name;
        std::string plain;
    };
    Case const cases[] = {
        { "empty", "" },
        { "one byte", "a" },
        { "every byte value", every_byte },
        { "repetitive text", std::string(100'000, 'x') },
        { "incompressible", random_bytes(70'000) },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto stream = brotli_compress(c.plain);
        ASSERT_FALSE(stream.is_error()) << stream.error().message;
        EXPECT_EQ(brotli_decompress(stream.value(), c.plain.size()), c.plain);
        // The size must match exactly: for "a" the stream unpacks with 1 and is refused with 2 and
        // with 0.
        EXPECT_FALSE(brotli_decompress(stream.value(), c.plain.size() + 1).has_value());
        // For empty text, size() - 1 would wrap round to the largest size_t.
        if (!c.plain.empty()) {
            EXPECT_FALSE(brotli_decompress(stream.value(), c.plain.size() - 1).has_value());
            auto cut = std::span(stream.value()).first(stream.value().size() - 1);
            EXPECT_FALSE(brotli_decompress(cut, c.plain.size()).has_value());
        }
    }
    std::vector<unsigned char> const garbage { 0xFF, 0xFF, 0xFF, 0xFF };
    EXPECT_FALSE(brotli_decompress(garbage, 4).has_value());
    // No input at all is not a stream, even for size 0; the "empty" case above succeeds because
    // compressing "" still yields bytes.
    EXPECT_FALSE(brotli_decompress({}, 0).has_value());
}

// The fixture table was made by the real generator from fixtures/site during the build.
TEST(EmbedGenerator, EmbedsEveryFileOfTheFolderByPath)
{
    fs::path const site = fs::path(MARL_TEST_FIXTURES) / "site";
    std::vector<std::string> expected;
    for (auto const& entry : fs::recursive_directory_iterator(site)) {
        if (entry.is_regular_file())
            expected.push_back("/" + utf8_of(entry.path().lexically_relative(site)));
    }
    // Directory iteration has no set order, and the comparison below also checks that the table is
    // sorted by path.
    std::sort(expected.begin(), expected.end());

    auto files = marl::assets::fixture::frontend_files();
    std::vector<std::string> paths;
    for (auto const& file : files) {
        SCOPED_TRACE(file.path);
        paths.emplace_back(file.path);
        // substr(1) drops the leading "/"; with it, the path would count as rooted and replace
        // `site` instead of extending it.
        EXPECT_EQ(
            brotli_decompress(file.compressed, file.size), read_bytes(site / utf8_path(file.path.substr(1))));
    }
    EXPECT_EQ(paths, expected);

    // "%20" decodes to a blank, giving "/notes/a b", which finds its file once ".html" is
    // appended.
    auto note = marl::assets::resolve_frontend_path(files, "/notes/a%20b");
    ASSERT_TRUE(note.has_value());
    EXPECT_EQ(note->path, "/notes/a b.html");
    EXPECT_EQ(note->bytes, "<p>a b</p>\n");
    EXPECT_EQ(marl::assets::resolve_frontend_path(files, "/caf%C3%A9.txt")->path, "/caf\xC3\xA9.txt");
}

TEST(EmbedGenerator, EmbedsTheCatalogByteForByte)
{
    EXPECT_EQ(
        marl::assets::fixture::builtin_catalog(), read_bytes(fs::path(MARL_TEST_FIXTURES) / "catalog.json"));
    EXPECT_EQ(marl::assets::builtin_catalog(), read_bytes(fs::path(MARL_SOURCE_ROOT) / "curated.json"));
}

TEST(EmbedGenerator, MakesAnEmptyTableWithoutABuiltFrontEnd)
{
    // A missing folder is no error but an empty list, so a build without a front end still works.
    auto files = marl::assets::embedgen::read_folder(fs::path(MARL_TEST_FIXTURES) / "absent");
    ASSERT_FALSE(files.is_error());
    EXPECT_TRUE(files.value().empty());

    EXPECT_TRUE(marl::assets::empty::frontend_files().empty());
    EXPECT_TRUE(marl::assets::empty::builtin_catalog().empty());
    EXPECT_FALSE(marl::assets::resolve_frontend_path(marl::assets::empty::frontend_files(), "/").has_value());
}
