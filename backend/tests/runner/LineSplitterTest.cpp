#include <runner/LineSplitter.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace marl::runner {
namespace {

std::vector<std::string> split(std::vector<std::string> const& reads)
{
    LineSplitter splitter;
    std::vector<std::string> lines;
    for (auto const& read : reads) {
        for (auto& line : splitter.feed(read))
            lines.push_back(std::move(line));
    }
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

TEST(LineSplitter, NoLengthLimit)
{
    std::string long_line(100'000, 'x');
    std::vector<std::string> reads;
    for (std::size_t at = 0; at < long_line.size(); at += 8192)
        reads.push_back(long_line.substr(at, 8192));
    reads.push_back("\nend");
    EXPECT_EQ(split(reads), (std::vector<std::string> { long_line, "end" }));
}

}
}
