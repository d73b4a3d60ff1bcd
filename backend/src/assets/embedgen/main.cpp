// Builds the table of embedded front-end files: marl_embedgen --files DIR --catalog FILE
// --output FILE [--namespace NAME].
#include <assets/embedgen/EmbedGenerator.h>

#include <platform/Files.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

// Answers the exit code as well as printing the message, so that main can report and leave in one
// return.
int fail(std::string const& message)
{
    std::fprintf(stderr, "marl_embedgen: %s\n", message.c_str());
    return 1;
}

// Replaced whole, so an interrupted build never leaves half a file.
marl::ErrorOr<void> write_file(std::filesystem::path const& path, std::string const& text)
{
    auto written = marl::platform::replace_file(path, text);
    if (written.is_error())
        return marl::Error::formatted("couldn't write `{}`: {}", path.string(), written.error().message);
    return {};
}

}

// Everything is read and the whole source built in memory before the output is written, so a
// failure in an earlier step leaves a previous output as it was.
int main(int argc, char** argv)
{
    std::map<std::string, std::string> options { { "--namespace", "marl::assets" } };
    // Options come in pairs, so i stands on a key at each turn. With "--files dist --output" argc
    // is 4, the loop reaches --output at i = 3, and its missing value is reported.
    for (int i = 1; i < argc; i += 2) {
        std::string key = argv[i];
        if (key != "--files" && key != "--catalog" && key != "--output" && key != "--namespace")
            return fail("unknown option " + key);
        if (i + 1 >= argc)
            return fail("missing value for " + key);
        // An option given twice keeps its last value, and --namespace replaces the default set
        // above.
        options[key] = argv[i + 1];
    }
    // Checked before the keys are read with operator[], which would quietly add an empty value for
    // a missing one.
    for (auto const* required : { "--files", "--catalog", "--output" }) {
        if (!options.contains(required))
            return fail(std::string("missing ") + required);
    }

    auto files = marl::assets::embedgen::read_folder(options["--files"]);
    if (files.is_error())
        return fail(files.error().message);

    auto catalog = marl::platform::read_file(options["--catalog"], marl::platform::NO_SIZE_LIMIT);
    if (catalog.is_error())
        return fail("couldn't read `" + options["--catalog"] + "`: " + catalog.error().message);

    auto source
        = marl::assets::embedgen::table_source(files.value(), catalog.value(), options["--namespace"]);
    if (source.is_error())
        return fail(source.error().message);
    auto written = write_file(options["--output"], source.value());
    if (written.is_error())
        return fail(written.error().message);
    return 0;
}
