/*
 * Measures how fast winget_table_packages turns a `winget list` table into packages. The table
 * text is built before the timed loop, so only parsing counts. The benchmark's argument sets how
 * often a double-width name appears, which makes byte offsets and screen columns differ.
 */
#include <sources/WingetParse.h>

#include <benchmark/benchmark.h>

#include <string>

namespace {

std::string padded(std::string text, std::size_t columns, std::size_t width)
{
    // At least one space, so an overlong cell stays apart from the next and the unsigned
    // subtraction cannot wrap.
    text.append(columns > width ? columns - width : 1, ' ');
    return text;
}

// A `winget list` table of `rows` rows as winget pads it, every `wide_every`-th name in CJK.
std::string list_table(std::size_t rows, std::size_t wide_every)
{
    std::string text = "\r-\r\\\r|\r   \r";
    text
        += "Name                                   Id                                       Version          "
           "Available      Source\n";
    // The rule spans the full table: 39 + 41 + 17 + 15 columns of padded cells plus the 6 of
    // "winget" make 118.
    text += std::string(118, '-') + "\n";
    for (std::size_t i = 0; i < rows; ++i) {
        auto const number = std::to_string(i);
        // Zero is tested first, since i % 0 is undefined; with 10, rows 0, 10, 20 and so on are
        // wide.
        bool const wide = wide_every != 0 && i % wide_every == 0;
        // Four ideographs take eight columns.
        text += wide
            ? padded("\xe5\xbe\xae\xe4\xbf\xa1\xe5\xbe\xae\xe4\xbf\xa1" + number, 39, 8 + number.size())
            : padded("Some Application " + number, 39, 17 + number.size());
        text += padded("Publisher.Application" + number, 41, 21 + number.size());
        text += padded("1.2." + number, 17, 4 + number.size());
        text += i % 3 == 0 ? padded("1.3." + number, 15, 4 + number.size()) : std::string(15, ' ');
        text += "winget\n";
    }
    return text;
}

void parse_list_table(benchmark::State& state)
{
    auto const text = list_table(5000, static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto packages = marl::sources::winget_table_packages(text, marl::sources::Installed::Yes);
        if (packages.size() != 5000)
            state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(packages);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

}

// Argument: every n-th row has a CJK name (0: none, 1: all).
BENCHMARK(parse_list_table)->Arg(0)->Arg(10)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
