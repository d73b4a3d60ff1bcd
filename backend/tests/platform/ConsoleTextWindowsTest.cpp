/*
 * Checks how console output is decoded to UTF-8: a line that is valid UTF-8 is kept, another is
 * read in the given code page.
 */
#include <platform/ConsoleText.h>
#include <platform/ConsoleTextWindows.h>

#include <gtest/gtest.h>

namespace marl::platform {
namespace {

TEST(ConsoleTextWindows, LinesThatAreNotUtf8AreReadInTheConsolesCodePage)
{
    struct Case {
        std::string_view name;
        std::string_view bytes;
        unsigned code_page;
        std::string_view text;
    };
    // Byte 0x82 is e-acute in both 437 and 850. The first input is split into two literals because
    // the hex escape would otherwise take in the letter e that follows.
    Case const cases[] = {
        { "UTF-8 stays as it is",
            "Gr\xC3\xB6\xC3\x9F"
            "e \xE2\x9C\x93\n",
            437, "Größe ✓\n" },
        { "a user's folder in cp850", "C:\\Users\\Jos\x82\\AppData\r\n", 850,
            "C:\\Users\\José\\AppData\r\n" },
        { "cp437 box drawing", "\xC9\xCD\xBB\n", 437, "╔═╗\n" },
        { "cp866 Cyrillic", "\x8F\xE0\xA8\xA2\xA5\xE2", 866, "Привет" },
        { "each line on its own", "ok \xE2\x9C\x93\nJos\x82\nend", 437, "ok ✓\nJosé\nend" },
        { "a line without its end", "Jos\x82", 850, "José" },
        { "empty", "", 437, "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode_console_output(c.bytes, c.code_page), c.text);
    }
}

}
}
