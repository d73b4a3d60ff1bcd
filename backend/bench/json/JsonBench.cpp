// Reading and writing a catalog of about 1 MiB: our typed reader against an untyped parse by
// nlohmann-json of the same document.

#include <records/CuratedJson.h>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <string>

namespace {

using namespace marl;

// A lower bound: 1,048,576 bytes, which catalog_document passes by less than one round of
// categories.
constexpr std::size_t TARGET_SIZE = 1 << 20;

// A made-up but realistic category, for when the built-in catalog holds no apps yet.
records::CuratedCategory synthetic_category(int index)
{
    // The index goes into the category's id and into its apps' ids, so the apps of different
    // categories do not share one: Vendor3.App0 and Vendor3.App1.
    records::CuratedCategory category { fmt::format("category{}", index), fmt::format("Category {}", index),
        {} };
    for (int i = 0; i < 20; ++i) {
        records::CuratedApp app;
        app.id = fmt::format("Vendor{}.App{}", i, index);
        app.source = records::Source::Winget;
        // The escapes are the two UTF-8 bytes of an accented e, so reader and writer also meet
        // text outside ASCII.
        app.name = fmt::format("App \xc3\xa9{}", i);
        app.description = "A short description of what this app does, written for the catalog card.";
        app.homepage = fmt::format("https://example.org/app/{}", i);
        app.icon = fmt::format("https://example.org/app/{}/icon.png", i);
        app.alternates = { { records::Source::Scoop, fmt::format("app{}", i) },
            { records::Source::Choco, fmt::format("app-{}", i) } };
        app.tags = { "utility", "open-source", "free" };
        app.release_notes = fmt::format("https://example.org/app/{}/changelog", i);
        category.apps.push_back(std::move(app));
    }
    return category;
}

// Builds the document on the first call and hands out the same string afterwards, so all
// benchmarks work on identical text. Callers fetch it ahead of their loops, or the first one would
// time the building as well.
std::string const& catalog_document()
{
    static std::string const document = [] {
        std::ifstream in(MARL_SOURCE_ROOT "/curated.json", std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        auto base = records::curated_file_from_json(buffer.str());
        std::vector<records::CuratedCategory> seed;
        // A catalog that cannot be parsed is no failure here: seed stays empty and the synthetic
        // categories take over, as they do when every category is without apps.
        if (!base.is_error()) {
            for (auto const& category : base->categories) {
                if (!category.apps.empty())
                    seed.push_back(category);
            }
        }
        if (seed.empty()) {
            // Eight categories of 20 apps give 160 apps a round.
            for (int i = 0; i < 8; ++i)
                seed.push_back(synthetic_category(i));
        }
        records::CuratedFile file { 5, {} };
        std::string text;
        // Each round adds one more copy of the seed and writes the whole file again, since only
        // the written text tells the size. If a round added 300 KiB, the text would grow to 300,
        // 600, 900 and 1,200 KiB and the loop would stop after four.
        for (std::size_t round = 0; text.size() < TARGET_SIZE; ++round) {
            // Copied by value, so the suffix goes on a fresh id each time: category0 becomes
            // category0-0, then category0-1, and never category0-0-1. App ids do repeat from round
            // to round.
            for (auto category : seed) {
                category.id += fmt::format("-{}", round);
                file.categories.push_back(std::move(category));
            }
            text = records::curated_file_to_json(file, json::Form::Pretty);
        }
        return text;
    }();
    return document;
}

void typed_read(benchmark::State& state)
{
    auto const& document = catalog_document();
    for (auto _ : state) {
        // The result is destroyed at the end of each iteration, so freeing the records is part of
        // the measured time, as it is for the two untyped parses.
        auto file = records::curated_file_from_json(document);
        benchmark::DoNotOptimize(file);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document.size()));
}

void typed_read_bytes(benchmark::State& state)
{
    auto const& document = catalog_document();
    for (auto _ : state) {
        // Differs from typed_read only in the Input::Bytes argument, so the gap between the two is
        // the cost or gain of that mode.
        auto file = records::curated_file_from_json(document, json::Input::Bytes);
        benchmark::DoNotOptimize(file);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document.size()));
}

void typed_write(benchmark::State& state)
{
    // Parsed once outside the loop, so only writing is timed; MUST leaves no error to handle, as
    // the document came from our own writer.
    auto const file = MUST(records::curated_file_from_json(catalog_document()));
    // One buffer for all rounds: fresh megabytes would measure the kernel's page faults instead.
    std::string out;
    for (auto _ : state) {
        // Empties the text of the round before while the string keeps its capacity, so later
        // rounds need not grow it again.
        out.clear();
        records::curated_file_to_json(file, json::Form::Pretty, out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * catalog_document().size()));
}

void typed_read_and_write(benchmark::State& state)
{
    auto const& document = catalog_document();
    std::string out;
    for (auto _ : state) {
        // Parsing belongs inside the loop here: one iteration is a full round trip, from text to
        // records and back. The throughput still counts the document once, not once for each
        // direction.
        auto file = MUST(records::curated_file_from_json(document));
        out.clear();
        records::curated_file_to_json(file, json::Form::Pretty, out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document.size()));
}

void value_parse(benchmark::State& state)
{
    auto const& document = catalog_document();
    for (auto _ : state) {
        auto value = json::parse_value(document);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document.size()));
}

void nlohmann_parse(benchmark::State& state)
{
    auto const& document = catalog_document();
    for (auto _ : state) {
        // Builds nlohmann's generic tree with its default settings, the reference for value_parse
        // and for the typed readers on the same text.
        auto value = nlohmann::json::parse(document);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document.size()));
}

}

BENCHMARK(typed_read)->Unit(benchmark::kMillisecond);
BENCHMARK(typed_read_bytes)->Unit(benchmark::kMillisecond);
BENCHMARK(typed_write)->Unit(benchmark::kMillisecond);
BENCHMARK(typed_read_and_write)->Unit(benchmark::kMillisecond);
BENCHMARK(value_parse)->Unit(benchmark::kMillisecond);
BENCHMARK(nlohmann_parse)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
