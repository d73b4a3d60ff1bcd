/*
 * Checks how LineSplitter turns a stream of reads into lines: where it cuts, what it does with CR,
 * how it bounds an overlong line, and which progress frame it reports for a line not yet finished.
 * The tables give the input as reads, because a terminator or a long line may be spread over
 * several of them. Most cases go through split, which feeds every read and then asks finish for
 * the rest; the frame cases leave out finish, since they look at the line while it is still open.
 */
#include <runner/LineSplitter.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace marl::runner {
namespace {

// Lines are gathered in the order they come out, whichever read completed them, so a case can
// compare the whole result at once.
std::vector<std::string> split(std::vector<std::string> const& reads)
{
    LineSplitter splitter;
    std::vector<std::string> lines;
    for (auto const& read : reads) {
        for (auto& line : splitter.feed(read))
            lines.push_back(std::move(line));
    }
    // Only text after the last LF is left for finish. With "a\nb\n" it returns nothing, so no
    // empty third line appears.
    if (auto last = splitter.finish())
        lines.push_back(std::move(*last));
    return lines;
}

TEST(LineSplitter, CutsAtLfAndDropsOneCrBeforeIt)
{
    struct Case {
        std::string name;
        std::vector<std::string> reads;
        std::vector<std::string> lines;
    };
    // A CR counts as part of the terminator only directly before an LF, even if the LF comes in
    // the next read: "a\r" then "\nb" gives "a" and "b". In "x\r\r\n" just the second CR goes, and
    // a CR in the middle of a line stays.
    Case const cases[] = {
        { "crlf, empty line, unterminated last", { "a\r\nb\n\nc" }, { "a", "b", "", "c" } },
        { "only one cr is dropped", { "x\r\r\n" }, { "x\r" } },
        { "a redrawn progress line stays one line", { "10%\r20%\n" }, { "10%\r20%" } },
        { "a final lf sends nothing more", { "a\nb\n" }, { "a", "b" } },
        { "nothing", {}, {} },
        { "a lone lf", { "\n" }, { "" } },
        { "escape sequences stay", { "\x1B[32mok\x1B[0m\n" }, { "\x1B[32mok\x1B[0m" } },
        { "a line across reads", { "hel", "lo wo", "rld\nnext" }, { "hello world", "next" } },
        { "cr and lf in different reads", { "a\r", "\nb" }, { "a", "b" } },
        { "lf at the start of a read", { "a", "\n", "\n" }, { "a", "" } },
        { "several lines in one read, then the rest", { "1\n2\n3", "4\n" }, { "1", "2", "34" } },
        { "empty reads change nothing", { "", "a", "", "\n", "" }, { "a" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(split(c.reads), c.lines);
    }
}

// Cuts the input into pieces of at most 8192 bytes, so long lines reach the splitter over many
// calls: 20,000 bytes become reads of 8192, 8192 and 3616. Empty input gives no reads at all.
std::vector<std::string> in_reads(std::string const& bytes)
{
    std::vector<std::string> reads;
    for (std::size_t at = 0; at < bytes.size(); at += 8192)
        reads.push_back(bytes.substr(at, 8192));
    return reads;
}

// A std::string, so that the cases can append it to the text they expect.
std::string const CUT(LINE_CUT_MARK);

TEST(LineSplitter, CutsALineOverTheLimitWithAMark)
{
    std::string const full(LINE_LIMIT, 'x');
    // Two bytes of "é" (C3 A9) across the limit: the cut goes before the sequence.
    std::string const straddling = std::string(LINE_LIMIT - 1, 'x') + "\xC3\xA9" + "rest";
    struct Case {
        std::string name;
        std::string bytes;
        std::vector<std::string> lines;
    };
    // The limit counts the line's text without its terminator, so a full line followed by CR LF is
    // still uncut. One byte more brings the mark, which is added after the limit's worth of text.
    // What follows is dropped up to the next LF, and the line after that is whole again.
    Case const cases[] = {
        { "exactly the limit", full + "\nend", { full, "end" } },
        { "the limit and a cr before the lf", full + "\r\nend", { full, "end" } },
        { "one byte over", full + "y\nend", { full + CUT, "end" } },
        { "far over, without an lf", full + std::string(1'000'000, 'y'), { full + CUT } },
        { "the rest is dropped up to its lf", full + std::string(100'000, 'y') + "\nnext\n",
            { full + CUT, "next" } },
        { "never inside a utf-8 sequence", straddling + "\n", { std::string(LINE_LIMIT - 1, 'x') + CUT } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(split(in_reads(c.bytes)), c.lines);
    }
}

// Frames drawn over show nowhere: they go first, and the line stays within the limit, uncut.
TEST(LineSplitter, ARedrawnLineOverTheLimitKeepsWhatAConsoleShows)
{
    // The frames add up to 248,901 bytes with no LF among them, so the splitter has to make room
    // while the line is still open.
    std::string redrawn = "Downloading";
    for (int i = 0; i < 20'000; ++i)
        redrawn += "\r frame " + std::to_string(i);
    // Guards the test itself: were the limit raised far enough, the input would no longer overflow
    // it and the checks below would prove little.
    ASSERT_GT(redrawn.size(), 2 * LINE_LIMIT);
    struct Case {
        std::string name;
        std::string bytes;
        std::string shown;
    };
    Case const cases[] = {
        { "finished", redrawn + "\r\n", " frame 19999" },
        { "a frame still being drawn", redrawn + "\r frame 10", " frame 10" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto lines = split(in_reads(c.bytes));
        ASSERT_EQ(lines.size(), 1u);
        auto const& line = lines.front();
        EXPECT_LE(line.size(), LINE_LIMIT);
        // A leading CR shows that "Downloading" and the oldest frames went, and that the cut fell
        // between two frames, not inside one.
        EXPECT_EQ(line.front(), '\r');
        // What a console would show is the text after the last CR.
        EXPECT_EQ(line.substr(line.rfind('\r') + 1), c.shown);
    }
}

TEST(LineSplitter, FrameOfTheUnfinishedLine)
{
    struct Case {
        std::string name;
        std::vector<std::string> reads;
        std::optional<std::string> frame;
    };
    // The frame is the last text between CRs that isn't empty, and a line without a CR has none.
    // The last two cases feed the same bytes: in one read the CR arrives in time to discard the
    // long text, while in two reads the line has already been cut, so the later frame is dropped
    // with its rest.
    Case const cases[] = {
        { "no cr: no frame", { "Downloading" }, std::nullopt },
        { "nothing", {}, std::nullopt },
        { "a frame ended by cr", { "10%\r" }, "10%" },
        { "frames begun by cr", { "Downloading\r 10%\r 20%" }, " 20%" },
        { "the last of frames across reads", { "\r 10%", "\r 20%\r", "\r" }, " 20%" },
        { "only crs", { "\r\r" }, std::nullopt },
        { "a finished line leaves none", { "10%\r20%\n" }, std::nullopt },
        { "the next line's own", { "10%\r20%\nnext\r" }, "next" },
        { "an overlong line's frames drawn over go", { std::string(LINE_LIMIT + 1, 'x') + "\r 5%" }, " 5%" },
        { "none while a cut line is dropped", { std::string(LINE_LIMIT + 1, 'x'), "\r 5%" }, std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        LineSplitter splitter;
        // The finished lines don't matter here, only the state they leave behind.
        for (auto const& read : c.reads)
            (void)splitter.feed(read);
        auto frame = splitter.frame();
        EXPECT_EQ(frame ? std::optional<std::string>(*frame) : std::nullopt, c.frame);
    }
}

}
}
