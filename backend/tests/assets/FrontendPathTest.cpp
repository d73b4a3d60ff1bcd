/*
 * Checks how a request path is turned into an embedded file, its content type and its unpacked
 * bytes. Table builds a small file table in memory with the generator's own compressor, and can
 * plant a damaged stream or a wrong size. The first test runs many requests against one shared
 * table whose good index page answers whatever matches no file. The second takes that page away or
 * damages it, so that the same fallback has nothing to give.
 */
#include <assets/Brotli.h>
#include <assets/FrontendPath.h>
#include <assets/embedgen/EmbedGenerator.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;
using marl::assets::EmbeddedFile;
using marl::assets::resolve_frontend_path;

constexpr std::string_view PNG = "\x89PNG\r\n\x1A\n\0\0\0\rIHDR";

// A table made the way the generator makes one: each file compressed, sorted by path.
class Table {
public:
    struct Entry {
        std::string path;
        std::string plain;
        // Stands in for a damaged stream or a wrong recorded size.
        std::optional<std::vector<unsigned char>> stream {};
        // Left unset, the entry records the true length of `plain`.
        std::optional<std::size_t> size {};
    };

    Table(std::initializer_list<Entry> entries)
        : m_entries(entries)
    {
        // Sorted before the loop makes the files, so m_files gets the same order and the entries
        // stay where they are once files have been made from them.
        std::sort(
            m_entries.begin(), m_entries.end(), [](auto const& a, auto const& b) { return a.path < b.path; });
        for (auto& entry : m_entries) {
            // A stream given by the test is kept as it is; the others are compressed from `plain`.
            if (!entry.stream)
                entry.stream = MUST(marl::assets::embedgen::brotli_compress(entry.plain));
            // For "/short.json" the recorded size is 3 although its text has 7 bytes, so unpacking
            // to the recorded size must fail.
            m_files.push_back({ entry.path, *entry.stream, entry.size.value_or(entry.plain.size()) });
        }
    }

    std::span<EmbeddedFile const> files() const { return m_files; }
    // Gives the text an entry was made from, to compare with what was unpacked. `path` must name
    // an entry of this table.
    std::string const& plain(std::string_view path) const
    {
        return std::find_if(m_entries.begin(), m_entries.end(), [&](auto const& e) {
            return e.path == path;
        })->plain;
    }

private:
    std::vector<Entry> m_entries;
    std::vector<EmbeddedFile> m_files;
};

Table const& site()
{
    // Built and compressed once, on the first call, then shared read-only by all cases. The `s`
    // suffix on the font entries keeps their NUL bytes, at which a plain literal would be cut off.
    static Table const table {
        { "/index.html", "<!doctype html>" },
        { "/_app/version.json", R"({"version":"1"})" },
        { "/about.html", "<p>about</p>" },
        { "/docs/index.html", "<p>docs</p>" },
        { "/favicon.png", std::string(PNG) + "pixels" },
        { "/_app/immutable/assets/sans.woff", "wOFF\0\1\0\0"s },
        { "/_app/immutable/assets/sans.woff2", "wOF2\0\1\0\0"s },
        { "/_app/immutable/entry/start.js", "export {}" },
        { "/_app/immutable/assets/0.css", ":root{}" },
        // The extension decides for .svg even over a signature; elsewhere the signature decides.
        { "/logo.svg", std::string(PNG) },
        { "/sniffed.js", "wOFF" },
        { "/notes.txt", "plain" },
        { "/a b.js", "space" },
        { "/\xC3\xA9.js", "e acute" },
        { "/\xEF\xBF\xBD.js", "replacement" },
        { "/100%.txt", "percent" },
        { "/broken.json", "{}", std::vector<unsigned char> { 0x1B, 0xFF, 0x00, 0x42 } },
        { "/short.json", "{\"a\":1}", std::nullopt, std::size_t { 3 } },
    };
    return table;
}

}

TEST(ResolveFrontendPath, FollowsThePathRules)
{
    struct Case {
        // `path` is the file expected to answer, not the request: "/settings" is answered by
        // "/index.html".
        std::string_view name, request, path, content_type;
    };
    // Some cases worked through: "/_app/version.json//" loses one slash, and the
    // "/_app/version.json/" that remains names no file, so the index answers. In "/100%.txt" the
    // characters after the percent sign are not two hex digits, so it stays, while "/100%25.txt"
    // is decoded once to the same name. "/%E2%82.js" holds two bytes of an unfinished sequence,
    // which together become one U+FFFD, and so finds the file whose name is that character.
    constexpr Case cases[] = {
        { "empty path", "", "/index.html", "text/html" },
        { "root", "/", "/index.html", "text/html" },
        { "client route", "/settings", "/index.html", "text/html" },
        { "client route with trailing slash", "/settings/", "/index.html", "text/html" },
        { "encoded slash in a route", "/app/scoop/extras%2Fvlc", "/index.html", "text/html" },
        { "blank in a route", "/app/winget/Some%20App", "/index.html", "text/html" },
        { "missing hashed module", "/_app/immutable/nodes/9.missing.js", "/index.html", "text/html" },
        { "build stamp", "/_app/version.json", "/_app/version.json", "application/json" },
        { "one trailing slash dropped", "/_app/version.json/", "/_app/version.json", "application/json" },
        { "only one trailing slash dropped", "/_app/version.json//", "/index.html", "text/html" },
        { "query is no part of the path", "/_app/version.json?v=2", "/_app/version.json",
            "application/json" },
        { ".html appended", "/about", "/about.html", "text/html" },
        { "/index.html appended", "/docs", "/docs/index.html", "text/html" },
        { "/index.html appended after a slash", "/docs/", "/docs/index.html", "text/html" },
        { "png by signature", "/favicon.png", "/favicon.png", "image/png" },
        { "woff by signature", "/_app/immutable/assets/sans.woff", "/_app/immutable/assets/sans.woff",
            "application/font-woff" },
        { "woff2 by signature", "/_app/immutable/assets/sans.woff2", "/_app/immutable/assets/sans.woff2",
            "application/font-woff" },
        { "script", "/_app/immutable/entry/start.js", "/_app/immutable/entry/start.js", "text/javascript" },
        { "style sheet", "/_app/immutable/assets/0.css", "/_app/immutable/assets/0.css", "text/css" },
        { "svg by extension only", "/logo.svg", "/logo.svg", "image/svg+xml" },
        { "signature before extension", "/sniffed.js", "/sniffed.js", "application/font-woff" },
        { "unknown extension", "/notes.txt", "/notes.txt", "application/octet-stream" },
        { "percent-encoded blank", "/a%20b.js", "/a b.js", "text/javascript" },
        { "percent-encoded UTF-8", "/%C3%A9.js", "/\xC3\xA9.js", "text/javascript" },
        { "lower-case hex digits", "/%c3%a9.js", "/\xC3\xA9.js", "text/javascript" },
        { "invalid byte becomes U+FFFD", "/%FF.js", "/\xEF\xBF\xBD.js", "text/javascript" },
        { "cut-short sequence becomes U+FFFD", "/%E2%82.js", "/\xEF\xBF\xBD.js", "text/javascript" },
        { "lone percent kept", "/100%.txt", "/100%.txt", "application/octet-stream" },
        { "encoded percent", "/100%25.txt", "/100%.txt", "application/octet-stream" },
        { "damaged stream counts as missing", "/broken.json", "/index.html", "text/html" },
        { "wrong recorded size counts as missing", "/short.json", "/index.html", "text/html" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto file = resolve_frontend_path(site().files(), c.request);
        // Holds for all the requests above because the table has a good index page; a miss shows
        // as the index path, not as an empty result.
        ASSERT_TRUE(file.has_value());
        EXPECT_EQ(file->path, c.path);
        EXPECT_EQ(file->content_type, c.content_type);
        // Compared with the text of the expected file, so a fallback has to deliver the index
        // page's bytes and not just its path.
        EXPECT_EQ(file->bytes, site().plain(c.path));
    }
}

TEST(ResolveFrontendPath, FindsNothingWithoutAGoodIndex)
{
    // Without an index page a file that matches is still found, here "/about" by way of
    // "/about.html"; what fails is the fallback for "/settings" and "/".
    Table const no_index { { "/about.html", "<p>about</p>" } };
    EXPECT_FALSE(resolve_frontend_path(no_index.files(), "/settings").has_value());
    EXPECT_FALSE(resolve_frontend_path(no_index.files(), "/").has_value());
    EXPECT_EQ(resolve_frontend_path(no_index.files(), "/about")->path, "/about.html");

    // The index is listed but its stream cannot be unpacked. It counts as missing, as other
    // damaged files do, and nothing is left to fall back on.
    Table const damaged_index { { "/index.html", "<!doctype html>", std::vector<unsigned char> { 0xFF } } };
    EXPECT_FALSE(resolve_frontend_path(damaged_index.files(), "/").has_value());

    // An empty table, as a build without a front end has, gives no result rather than an error.
    EXPECT_FALSE(resolve_frontend_path({}, "/").has_value());
}
