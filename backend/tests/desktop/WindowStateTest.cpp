/*
 * Checks how a window's place and size are saved to a JSON file and read back. The file maps
 * window names to entries; writing replaces one entry and keeps the others, and reading gives
 * nothing when an entry can't be used whole. Tests use the small file helpers below to plant
 * content or to look at the raw bytes, so the code under test isn't checked only against itself.
 * Each works in a temporary folder of its own.
 */
#include <desktop/WindowState.h>

#include <core/Utf8.h>
#include <json/Value.h>

#include <gtest/gtest.h>

#include <platform/Files.h>

#include <support/TempFolder.h>

#include <fstream>

namespace {

using marl::desktop::clamp_to_minimum;
using marl::desktop::read_window_state;
using marl::desktop::WindowStateRecord;
using marl::desktop::write_window_state;
using marl::testing::TempFolder;

std::string read_file(std::filesystem::path const& file)
{
    return MUST(marl::platform::read_file(file, marl::platform::NO_SIZE_LIMIT));
}

// The stream is a temporary, so it is flushed and closed at the end of the statement and the next
// read sees all the bytes. It doesn't create missing folders.
void write_file(std::filesystem::path const& file, std::string_view bytes)
{
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// The six numbers all differ, so two swapped fields would show up in a comparison, and the
// negative x covers a window partly off the left edge.
constexpr WindowStateRecord SAVED { 1300, 820, -40, 25, 100, 120, true, false, false, false };

TEST(WindowState, WritesEveryFieldAndReadsItBack)
{
    TempFolder folder;
    // The folders `config/marl` don't exist yet; write_window_state() has to create them.
    auto file = folder / "config/marl/.window-state.json";
    ASSERT_FALSE(write_window_state(file, "main", SAVED).is_error());
    EXPECT_EQ(read_window_state(file, "main"), SAVED);
    // A window without an entry gets nothing, not the entry of another window.
    EXPECT_EQ(read_window_state(file, "other"), std::nullopt);

    // Comparing parsed values pins the field names and their kinds but leaves the file's spacing
    // free.
    auto written = MUST(marl::json::parse_value(read_file(file)));
    EXPECT_EQ(written, MUST(marl::json::parse_value(R"({"main":{"width":1300,"height":820,"x":-40,"y":25,
        "prev_x":100,"prev_y":120,"maximized":true,"visible":false,"decorated":false,"fullscreen":false}})")));
}

TEST(WindowState, OpensAsOnAFirstStartWithoutAUsableEntry)
{
    TempFolder folder;
    auto file = folder / ".window-state.json";
    // No file at all is the ordinary first start and gives the same answer as the damaged files
    // below.
    EXPECT_EQ(read_window_state(file, "main"), std::nullopt);

    // In the entries for `main`, one flaw is enough to drop the whole record; no defaults are
    // filled in. In order: `fullscreen` is missing, a width is text, a width is negative, x is
    // beyond the 32-bit limit of 2147483647, a width has a fraction, and `maximized` is the number
    // 1 instead of a boolean.
    constexpr std::string_view unusable[] = {
        "",
        "not json",
        "[]",
        R"({"main":[]})",
        // One field missing, or of the wrong kind, or out of its range.
        R"({"main":{"width":900,"height":700,"x":0,"y":0,"prev_x":0,"prev_y":0,"maximized":false,"visible":true,"decorated":false}})",
        R"({"main":{"width":"900","height":700,"x":0,"y":0,"prev_x":0,"prev_y":0,"maximized":false,"visible":true,"decorated":false,"fullscreen":false}})",
        R"({"main":{"width":-900,"height":700,"x":0,"y":0,"prev_x":0,"prev_y":0,"maximized":false,"visible":true,"decorated":false,"fullscreen":false}})",
        R"({"main":{"width":900,"height":700,"x":3000000000,"y":0,"prev_x":0,"prev_y":0,"maximized":false,"visible":true,"decorated":false,"fullscreen":false}})",
        R"({"main":{"width":900.5,"height":700,"x":0,"y":0,"prev_x":0,"prev_y":0,"maximized":false,"visible":true,"decorated":false,"fullscreen":false}})",
        R"({"main":{"width":900,"height":700,"x":0,"y":0,"prev_x":0,"prev_y":0,"maximized":1,"visible":true,"decorated":false,"fullscreen":false}})",
    };
    for (auto text : unusable) {
        write_file(file, text);
        EXPECT_EQ(read_window_state(file, "main"), std::nullopt) << text;
    }
}

TEST(WindowState, ClampsTheSizeToTheMinimum)
{
    struct Case {
        std::uint32_t width, height, expected_width, expected_height;
    };
    // Width and height are raised separately: 0 by 4000 becomes 880 by 4000. A size equal to the
    // minimum stays as it is, and there is no upper limit.
    constexpr Case cases[] = {
        { 100, 100, 880, 600 },
        { 879, 600, 880, 600 },
        { 880, 599, 880, 600 },
        { 880, 600, 880, 600 },
        { 5000, 3000, 5000, 3000 },
        { 0, 4000, 880, 4000 },
    };
    for (auto const& c : cases) {
        auto state = SAVED;
        state.width = c.width;
        state.height = c.height;
        auto clamped = clamp_to_minimum(state, 880, 600);
        EXPECT_EQ(clamped.width, c.expected_width);
        EXPECT_EQ(clamped.height, c.expected_height);
        // Raising the size must leave the position and the flags alone.
        EXPECT_EQ(clamped.x, SAVED.x);
        EXPECT_EQ(clamped.maximized, SAVED.maximized);
    }
}

TEST(WindowState, ReplacesTheFileAtOnceAndKeepsOtherWindows)
{
    TempFolder folder;
    auto file = folder / ".window-state.json";
    // The `tools` entry has just a width and couldn't be read as a window state, yet it must
    // survive the writing of `main`.
    std::string before
        = R"({"main":{"width":900,"height":700,"x":1,"y":2,"prev_x":3,"prev_y":4,"maximized":false,"visible":true,"decorated":false,"fullscreen":false},"tools":{"width":400}})";
    write_file(file, before);
    // A second name for the old file: written in place, it would change as well.
    std::filesystem::create_hard_link(file, folder / "old");

    ASSERT_FALSE(write_window_state(file, "main", SAVED).is_error());
    // The hard link still leads to the old content, which shows that a new file took over the
    // name. A reader therefore finds either the old state or the new one, never half of each.
    EXPECT_EQ(read_file(folder / "old"), before);
    EXPECT_EQ(read_window_state(file, "main"), SAVED);
    auto written = MUST(marl::json::parse_value(read_file(file)));
    EXPECT_EQ(*written.find("tools"), MUST(marl::json::parse_value(R"({"width":400})")));

    // No temporary file is left beside it.
    std::vector<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator(folder.path()))
        names.push_back(entry.path().filename().string());
    // A directory is listed in no particular order, so the names are sorted before they are
    // compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string> { ".window-state.json", "old" }));

    // A damaged file is replaced whole.
    write_file(file, "{broken");
    ASSERT_FALSE(write_window_state(file, "main", SAVED).is_error());
    EXPECT_EQ(read_window_state(file, "main"), SAVED);
}

// The file is read as text: bytes that are not UTF-8 (another program's entry, damage) become
// U+FFFD, so what is written back is UTF-8 throughout and the other entries are kept.
TEST(WindowState, ReadsTheFileAsText)
{
    TempFolder folder;
    auto file = folder / ".window-state.json";
    // Both bad bytes stand right before a closing quote. The replacement must not swallow that
    // quote, or the text would no longer parse and the intact `main` entry would be lost with it.
    write_file(file,
        "{\"tools\xFF\":{\"title\":\"Pane \xC3\"},\"main\":{\"width\":900,\"height\":700,\"x\":1,\"y\":2,"
        "\"prev_x\":3,\"prev_y\":4,\"maximized\":false,\"visible\":true,\"decorated\":false,"
        "\"fullscreen\":false}}");
    EXPECT_EQ(read_window_state(file, "main"),
        (WindowStateRecord { 900, 700, 1, 2, 3, 4, false, true, false, false }));

    ASSERT_FALSE(write_window_state(file, "main", SAVED).is_error());
    auto text = read_file(file);
    EXPECT_TRUE(marl::is_valid_utf8(text));
    auto written = MUST(marl::json::parse_value(text));
    // The repair reaches keys too: the entry is now found under its changed name.
    auto const* tools = written.find("tools\uFFFD");
    ASSERT_TRUE(tools);
    EXPECT_EQ(*tools, MUST(marl::json::parse_value("{\"title\":\"Pane \uFFFD\"}")));
    EXPECT_EQ(read_window_state(file, "main"), SAVED);
}

TEST(WindowState, ReportsAFileThatCannotBeReplaced)
{
    TempFolder folder;
    // A folder where the file should be: the rename cannot replace it, and the old one stays.
    auto file = folder / ".window-state.json";
    // With something inside it, the folder can't be replaced by a file or removed as an empty one,
    // so the write is certain to fail.
    std::filesystem::create_directories(file / "inside");
    auto result = write_window_state(file, "main", SAVED);
    ASSERT_TRUE(result.is_error());
    // Followed by the system's text (see FilesLinuxTest).
    EXPECT_TRUE(result.error().message.starts_with("failed to write " + file.string() + ": "))
        << result.error().message;
    EXPECT_TRUE(std::filesystem::is_directory(file / "inside"));
    std::size_t left = 0;
    for ([[maybe_unused]] auto const& entry : std::filesystem::directory_iterator(folder.path()))
        ++left;
    // The one entry left is the folder itself, so the failed write has cleaned up its temporary
    // file.
    EXPECT_EQ(left, 1u);
}

}
