/*
 * Checks the icon cache from the outside: how a package id becomes a file name, how images and
 * miss markers are written, read and removed, how long a marker counts, and how image bytes become
 * a data URL. Pure functions are tested with tables of cases, each traced by name or id so that a
 * failure names its row. Tests that touch the disk first create FreshFolders and then ask for a
 * path, because forming the path is what creates the cache folder. The clearing tests come last
 * and cover a missing, a filled and an unremovable folder.
 */
#include <icons/IconCache.h>

#include "IconTestSupport.h"
#include "UnremovableCache.h"

#include <gtest/gtest.h>

using marl::testing::set_variable;

namespace marl::icons {
namespace {

using records::Source;
using test::folder_names;
using test::read_file;
using test::write_file;

// Each character that is neither a letter nor a number becomes one "_", counted by character and
// not by byte. In "C:\Downloads" the colon and the backslash are replaced separately, which gives
// "C__Downloads".
TEST(IconFileKey, KeepsLettersAndNumbersOnly)
{
    struct Case {
        std::string_view id, key;
    };
    constexpr Case cases[] = {
        { "Mozilla.Firefox", "Mozilla_Firefox" },
        { "extras/vscode", "extras_vscode" },
        { "../../x", "______x" },
        { "C:\\Downloads\\setup.exe", "C__Downloads_setup_exe" },
        { "Über-App", "Über_App" },
        { "", "" },
        { "a b\tc:d", "a_b_c_d" },
        // One "_" for a character of four bytes.
        { "a😀b", "a_b" },
        // CJK letters, Arabic-Indic digits (Nd), a Roman numeral (Nl), a superscript two (No).
        { "\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC" },
        { "\xD9\xA1\xD9\xA2", "\xD9\xA1\xD9\xA2" },
        { "\xE2\x85\xAB", "\xE2\x85\xAB" },
        { "x\xC2\xB2", "x\xC2\xB2" },
        // No folding, trimming or merging of runs.
        { " --A-- ", "___A___" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(icon_file_key(c.id), c.key);
    }
}

// A file name is the source's prefix, "_", the key of the id, and then ".img" for an image or
// ".none" for a marker.
TEST(IconCachePaths, NameTheFilesInsideTheCacheFolder)
{
    test::FreshFolders folders;
    auto image = icon_cache_path(Source::Winget, "Mozilla.Firefox");
    auto marker = icon_miss_path(Source::Winget, "Mozilla.Firefox");
    ASSERT_TRUE(image && marker);
    EXPECT_EQ(*image, folders.cache() / "winget_Mozilla_Firefox.img");
    EXPECT_EQ(*marker, folders.cache() / "winget_Mozilla_Firefox.none");
    // Forming a path creates the folder.
    EXPECT_TRUE(std::filesystem::is_directory(folders.cache()));

    EXPECT_EQ(icon_cache_path(Source::Scoop, "extras/vscode")->filename(), "scoop_extras_vscode.img");
    EXPECT_EQ(icon_cache_path(Source::Local, "C:\\Downloads\\setup.exe")->filename(),
        "local_C__Downloads_setup_exe.img");
    // An empty id is accepted and leaves just the prefix and the extension.
    EXPECT_EQ(icon_cache_path(Source::Winget, "")->filename(), "winget_.img");
    EXPECT_EQ(icon_cache_path(Source::Winget, "Über-App")->filename().string(), "winget_Über_App.img");
    // Dots and slashes become "_", so the id turns into "______x" and cannot lead out of the cache
    // folder.
    EXPECT_EQ(icon_cache_path(Source::Choco, "../../x")->parent_path(), folders.cache());
    // Different ids can share a file: "." and "-" both become "_", so both ids here give
    // winget_Foo_Bar.img. The prefix still keeps equal ids of different sources apart.
    EXPECT_EQ(icon_cache_path(Source::Winget, "Foo.Bar"), icon_cache_path(Source::Winget, "Foo-Bar"));
    EXPECT_NE(icon_cache_path(Source::Winget, "Foo.Bar"), icon_cache_path(Source::Scoop, "Foo.Bar"));
}

TEST(IconCachePaths, NoneWithoutALocalFolder)
{
    test::FreshFolders folders;
    if (!marl::testing::forget_user_folder(marl::platform::KnownFolder::LocalAppData))
        GTEST_SKIP() << "the system always names a local folder here";
    // Without a local folder both path functions answer an empty optional, so a caller must test
    // the result before using it.
    EXPECT_FALSE(icon_cache_path(Source::Winget, "x"));
    EXPECT_FALSE(icon_miss_path(Source::Winget, "x"));
    // Having no folder to clear counts as success, not as an error.
    EXPECT_FALSE(clear_icon_dir().is_error());
}

TEST(IconCacheFiles, AnImageCountsFromOneByte)
{
    test::FreshFolders folders;
    auto path = *icon_cache_path(Source::Winget, "App");
    EXPECT_FALSE(read_cached_image(path)) << "missing";
    EXPECT_TRUE(cached_image_missing(path));
    // A file of zero bytes is treated just like a missing one, by the read and by the missing
    // check alike.
    write_file(path, "");
    EXPECT_FALSE(read_cached_image(path)) << "empty";
    EXPECT_TRUE(cached_image_missing(path));
    write_file(path, "x");
    EXPECT_EQ(read_cached_image(path), "x");
    EXPECT_FALSE(cached_image_missing(path));
    // The file has to go first, since a folder cannot be created under a name that is taken.
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
    EXPECT_FALSE(read_cached_image(path)) << "a folder in its place";
}

TEST(IconCacheFiles, WritesReplaceWholeFilesAndLeaveNothingElse)
{
    test::FreshFolders folders;
    auto image = *icon_cache_path(Source::Winget, "App");
    auto marker = *icon_miss_path(Source::Winget, "App");
    // The marker is written before the image so that the listing below also shows that image
    // writes leave it alone.
    write_miss_marker(marker);
    // The longer text goes first on purpose: writing "second" over it without replacing the file
    // would leave "secondimage, longer".
    write_cached_image(image, "first image, longer");
    write_cached_image(image, "second");
    EXPECT_EQ(read_file(image), "second");
    EXPECT_EQ(
        folder_names(folders.cache()), (std::vector<std::string> { "winget_App.img", "winget_App.none" }));
    remove_miss_marker(marker);
    // The second call finds no marker, and removing a missing one must do no harm.
    remove_miss_marker(marker);
    EXPECT_EQ(folder_names(folders.cache()), (std::vector<std::string> { "winget_App.img" }));

    // A folder that is gone makes every write fail quietly.
    std::filesystem::remove_all(folders.cache());
    // Both paths were formed earlier. Asking for them again here would bring the folder back and
    // spoil the check.
    write_cached_image(image, "lost");
    write_miss_marker(marker);
    EXPECT_FALSE(std::filesystem::exists(folders.cache()));
}

// Up to the longest name a file system allows: the files are written through short temporary names.
TEST(IconCacheFiles, TheLongestNamesAreCachedAndMarked)
{
    test::FreshFolders folders;
    // For 255 the id has 243 bytes: 7 + 243 + 5 makes the marker's name 255 and 7 + 243 + 4 the
    // image's 254. A temporary name made by adding a longer suffix to either would pass 255 and
    // fail.
    for (std::size_t length : { 235u, 255u }) {
        SCOPED_TRACE(length);
        // "winget_" and ".none" around the key, so the marker's name is `length` bytes long and the
        // image's one byte shorter.
        std::string id(length - 12, 'a');
        auto image = *icon_cache_path(Source::Winget, id);
        auto marker = *icon_miss_path(Source::Winget, id);
        ASSERT_EQ(marker.filename().native().size(), length);
        write_miss_marker(marker);
        EXPECT_TRUE(miss_marker_fresh(marker));
        write_cached_image(image, "image");
        EXPECT_EQ(read_cached_image(image), "image");
    }
    // Two lengths with two files each make four; a temporary file left behind would raise the
    // count.
    EXPECT_EQ(folder_names(folders.cache()).size(), 4u) << "nothing but the images and markers";
}

// A marker is fresh while its age is below 2,592,000 seconds, so the limit itself is already
// stale. A time later than now counts as fresh, which means the age must not be taken by an
// unsigned subtraction that wraps. Text that is no 64-bit number is never fresh, even when the
// clock gives no time.
TEST(MissMarker, FreshnessFromItsText)
{
    constexpr std::uint64_t NOW = 1'700'000'000;
    struct Case {
        std::string_view name;
        std::string content;
        std::optional<std::uint64_t> now;
        bool fresh;
    };
    // Blanks around the number, Unicode ones included, and one plus sign are accepted: " +42 "
    // read at 142 is 100 seconds old. In "\37712" the octal escape ends after three digits, so the
    // text is the byte FF followed by "12".
    std::vector<Case> const cases {
        { "ten seconds old", std::to_string(NOW - 10), NOW, true },
        { "with CR LF", std::to_string(NOW - 10) + "\r\n", NOW, true },
        { "blank, plus sign, blank", " +42 ", 42 + 100, true },
        { "one second short of 30 days", std::to_string(NOW - 2'591'999), NOW, true },
        { "exactly 30 days", std::to_string(NOW - 2'592'000), NOW, false },
        { "in the future", std::to_string(NOW + 5'000'000), NOW, true },
        { "largest number", "18446744073709551615", NOW, true },
        { "too large", "18446744073709551616", NOW, false },
        { "negative", "-1", NOW, false },
        { "empty", "", NOW, false },
        { "letters", "abc", NOW, false },
        { "two plus signs", "++4", NOW, false },
        { "digits with a blank inside", "17 00", NOW, false },
        { "not UTF-8", "\37712", NOW, false },
        { "clock before 1970", "5", std::nullopt, true },
        { "clock before 1970, not a number", "abc", std::nullopt, false },
        { "no-break and em spaces around", "\u00A042\u2003", 50, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(miss_marker_fresh_at(c.content, c.now), c.fresh);
    }
}

TEST(MissMarker, WrittenAsTheTimeInSeconds)
{
    // With no usable clock the marker says "0", which a later, working clock reads as long
    // expired.
    EXPECT_EQ(miss_marker_text(std::nullopt), "0");
    EXPECT_EQ(miss_marker_text(1'700'000'000), "1700000000");

    test::FreshFolders folders;
    auto marker = *icon_miss_path(Source::Winget, "App");
    EXPECT_FALSE(miss_marker_fresh(marker)) << "missing";
    // Read before the write, so the time in the marker can be equal or later but not earlier.
    auto before = *unix_seconds_now();
    write_miss_marker(marker);
    auto text = *read_file(marker);
    EXPECT_GE(std::stoull(text), before);
    // Turning the number back into text would drop a sign, blanks or leading zeros, so equality
    // rules them out.
    EXPECT_EQ(text, std::to_string(std::stoull(text))) << "digits only";
    EXPECT_TRUE(miss_marker_fresh(marker));
    // One second past the lifetime. The clock may have moved on since `before` was read, which
    // only makes the marker older.
    write_file(marker, std::to_string(before - MISS_MARKER_LIFETIME_SECONDS - 1));
    EXPECT_FALSE(miss_marker_fresh(marker));
}

// The type is told from the leading bytes alone, and image/png is the answer for whatever is not
// recognised, even for no bytes at all. SVG is matched in lower case, with blanks allowed before
// it but no byte-order mark or comment.
TEST(ImageDataUrl, TypeComesFromTheBytes)
{
    // The two bytes of the last character sit at offsets 255 and 256, so a look at the first 256
    // bytes ends in the middle of it.
    std::string spanning(255, ' ');
    spanning += "\xC3\xA9";
    std::string long_svg = "<svg>" + std::string(400, 'a');
    struct Case {
        std::string_view name;
        std::string bytes;
        std::string_view type;
    };
    // The icon and cursor bytes carry an explicit length, because a string built from a bare
    // literal would stop at the first zero byte.
    std::vector<Case> const cases {
        { "png", "\x89PNG\r\n", "image/png" },
        { "jpeg of three bytes", "\xFF\xD8\xFF", "image/jpeg" },
        { "gif87a", "GIF87a", "image/gif" },
        { "gif89a", "GIF89a...", "image/gif" },
        { "GIF89 alone is too short", "GIF89", "image/png" },
        { "icon", std::string("\x00\x00\x01\x00\x01", 5), "image/x-icon" },
        { "cursor is no icon", std::string("\x00\x00\x02\x00", 4), "image/png" },
        { "svg", "<svg xmlns='x'/>", "image/svg+xml" },
        { "xml", "<?xml version='1.0'?><svg/>", "image/svg+xml" },
        { "blanks and a line feed first", "  \n<svg/>", "image/svg+xml" },
        { "long svg", long_svg, "image/svg+xml" },
        { "byte-order mark first", "\xEF\xBB\xBF<svg/>", "image/png" },
        { "comment first", "<!-- c --><svg/>", "image/png" },
        { "capital letters", "<SVG/>", "image/png" },
        { "character across byte 256", spanning, "image/png" },
        { "webp", "RIFF\x10\x00\x00\x00WEBPVP8 ", "image/png" },
        { "bmp", "BM\x36\x00", "image/png" },
        { "nothing", "", "image/png" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(image_type(c.bytes), c.type);
    }
}

TEST(ImageDataUrl, Base64OfAllTheBytes)
{
    // Four bytes are one full group of three and one byte over, hence the "==". The six bytes of
    // "GIF89a" below divide evenly and need no padding.
    EXPECT_EQ(image_data_url("\x89PNG"), "data:image/png;base64,iVBORw==");
    EXPECT_EQ(image_data_url("GIF89a"), "data:image/gif;base64,R0lGODlh");
    // These bytes produce a "/", which shows that the standard alphabet is used and not the URL
    // variant with "_".
    EXPECT_EQ(image_data_url("<svg>?>"), "data:image/svg+xml;base64,PHN2Zz4/Pg==");
    EXPECT_EQ(image_data_url(""), "data:image/png;base64,");
    EXPECT_EQ(image_data_url("\xFF\xD8\xFF\xFE"), "data:image/jpeg;base64,/9j//g==");
}

TEST(ClearIconDir, RemovesTheFolderAndSucceedsWhenItIsGone)
{
    test::FreshFolders folders;
    // FreshFolders does not create the cache folder, so this call meets a missing one.
    EXPECT_FALSE(clear_icon_dir().is_error());
    EXPECT_FALSE(std::filesystem::exists(folders.cache())) << "clearing creates nothing";

    write_file(*icon_cache_path(Source::Winget, "A"), "image");
    write_miss_marker(*icon_miss_path(Source::Scoop, "B"));
    EXPECT_FALSE(clear_icon_dir().is_error());
    EXPECT_FALSE(std::filesystem::exists(folders.cache()));
    EXPECT_FALSE(clear_icon_dir().is_error());
    // Clearing must take only the icon folder and leave data/marl in place.
    EXPECT_TRUE(std::filesystem::exists(folders.root() / "data" / "marl"));
}

TEST(ClearIconDir, AnswersTheSystemError)
{
    test::FreshFolders folders;
    // Holds the folder in a state where removal fails. expected() is the message the system should
    // give, or empty where no such state can be made.
    test::UnremovableCache cache(folders.cache());
    if (!cache.expected())
        GTEST_SKIP() << "no way to make a folder unremovable here";
    auto cleared = clear_icon_dir();
    ASSERT_TRUE(cleared.is_error());
    // The system's own message must come through unchanged.
    EXPECT_EQ(cleared.error().message, *cache.expected());
}

}
}
