// Builds the table of embedded front-end files: marl_embedgen --files DIR --catalog FILE
// --output FILE [--namespace NAME].
#include <assets/embedgen/EmbedGenerator.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>

namespace {

int fail(std::string const& message)
{
    std::fprintf(stderr, "marl_embedgen: %s\n", message.c_str());
    return 1;
}

// Written beside the target and renamed over it, so an interrupted build never leaves half a file.
marl::ErrorOr<void> write_file(std::filesystem::path const& path, std::string const& text)
{
    auto temporary = path;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out)
            return marl::Error::formatted("couldn't write `{}`", temporary.string());
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error)
        return marl::Error::formatted("couldn't replace `{}`: {}", path.string(), error.message());
    return {};
}

}

int main(int argc, char** argv)
{
    std::map<std::string, std::string> options { { "--namespace", "marl::assets" } };
    for (int i = 1; i < argc; i += 2) {
        std::string key = argv[i];
        if (key != "--files" && key != "--catalog" && key != "--output" && key != "--namespace")
            return fail("unknown option " + key);
        if (i + 1 >= argc)
            return fail("missing value for " + key);
        options[key] = argv[i + 1];
    }
    for (auto const* required : { "--files", "--catalog", "--output" }) {
        if (!options.contains(required))
            return fail(std::string("missing ") + required);
    }

    auto files = marl::assets::embedgen::read_folder(options["--files"]);
    if (files.is_error())
        return fail(files.error().message);

    std::ifstream catalog_in(options["--catalog"], std::ios::binary);
    if (!catalog_in)
        return fail("couldn't open `" + options["--catalog"] + "`");
    std::string catalog((std::istreambuf_iterator<char>(catalog_in)), std::istreambuf_iterator<char>());

    auto source = marl::assets::embedgen::table_source(files.value(), catalog, options["--namespace"]);
    if (source.is_error())
        return fail(source.error().message);
    auto written = write_file(options["--output"], source.value());
    if (written.is_error())
        return fail(written.error().message);
    return 0;
}
