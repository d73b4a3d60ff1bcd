#include <curated/CatalogFile.h>

#include <core/Utf8.h>
#include <platform/Files.h>
#include <records/CuratedJson.h>

#include <fmt/format.h>

#include <cstdio>

namespace marl::curated {

std::optional<records::CuratedFile> read_catalog_file(std::filesystem::path const& path)
{
    auto content = platform::read_file(path, CATALOG_FILE_LIMIT);
    if (content.is_error() || !is_valid_utf8(content.value()))
        return std::nullopt;
    auto catalog = records::curated_file_from_json(content.value());
    if (catalog.is_error()) {
        // One write, so that lines of catalog reads running at the same time never mix.
        auto line
            = fmt::format("curated.json at {} is invalid: {}\n", path.string(), catalog.error().message);
        std::fwrite(line.data(), 1, line.size(), stderr);
        return std::nullopt;
    }
    return catalog.release_value();
}

std::optional<Error> oversized_catalog(std::string_view text)
{
    if (text.size() <= CATALOG_FILE_LIMIT)
        return std::nullopt;
    constexpr std::size_t MEBIBYTE = 1024 * 1024;
    // Rounded up, so that a file just over the limit never reads as at it.
    auto tenths = (text.size() * 10 + MEBIBYTE - 1) / MEBIBYTE;
    return Error::formatted(ErrorKind::InvalidArgument,
        "Couldn't save the catalog: it would take {}.{} MiB, more than the {} MiB a catalog file may hold.",
        tenths / 10, tenths % 10, CATALOG_FILE_LIMIT / MEBIBYTE);
}

}
