#include <curated/CustomCatalog.h>

#include <core/Text.h>
#include <core/Utf8.h>
#include <curated/CatalogClient.h>
#include <curated/CatalogFile.h>
#include <curated/CatalogPlaces.h>
#include <platform/Files.h>
#include <records/CatalogJson.h>
#include <records/CuratedJson.h>

#include <cstdint>
#include <span>
#include <string>
#include <system_error>
#include <utility>

namespace marl::curated {

namespace {

ErrorOr<std::string> download_catalog(std::string const& url)
{
    auto client = TRY(make_catalog_client());
    auto response = TRY(fetch(client, url, "Couldn't download the catalog: "));
    auto bytes = response.bytes();
    if (bytes.is_error())
        return prefixed("Couldn't read the catalog: ", bytes.error());
    return std::string(bytes.value());
}

ErrorOr<std::string> read_catalog_bytes(std::string const& path)
{
    auto bytes = platform::read_file(path, CATALOG_FILE_LIMIT);
    if (bytes.is_error())
        return prefixed("Couldn't read the file: ", bytes.error());
    return bytes.release_value();
}

}

std::optional<records::CustomCatalog> load_custom_catalog()
{
    auto path = custom_catalog_path();
    if (!path)
        return std::nullopt;
    auto text = platform::read_file(*path, CATALOG_FILE_LIMIT);
    if (text.is_error() || !is_valid_utf8(text.value()))
        return std::nullopt;
    auto stored = records::custom_catalog_from_json(text.value());
    if (stored.is_error())
        return std::nullopt;
    return stored.release_value();
}

ErrorOr<records::CatalogInfo> set_custom_catalog(std::string_view source, bool is_url)
{
    std::string trimmed(trim_white_space(source));
    // The caller says what the text is; it is never guessed from the text itself.
    auto bytes = TRY(is_url ? download_catalog(trimmed) : read_catalog_bytes(trimmed));

    auto parsed = records::curated_file_from_json(
        std::span(reinterpret_cast<std::uint8_t const*>(bytes.data()), bytes.size()));
    if (parsed.is_error())
        return prefixed("That's not a valid catalog (same format as the built-in one): ", parsed.error());

    records::CustomCatalog stored { std::move(trimmed), is_url, parsed.release_value() };
    auto path = custom_catalog_path();
    if (!path)
        return Error::from_string("Couldn't find a place to store the catalog.", ErrorKind::NotFound);
    // A folder that cannot be made shows as the write's own failure.
    std::error_code ignored;
    std::filesystem::create_directories(path->parent_path(), ignored);
    auto text = records::custom_catalog_to_json(stored);
    // The stored form writes every key, so it may outgrow what is read back although the input fit.
    if (auto refused = oversized_catalog(text))
        return std::move(*refused);
    // The file holds the address or path the user gave: no one else's to read.
    if (auto written = platform::replace_file(*path, text, platform::FileAccess::OwnerOnly);
        written.is_error())
        return prefixed("Couldn't save the catalog: ", written.error());
    return records::catalog_info_of(stored);
}

ErrorOr<void> remove_custom_catalog()
{
    auto path = custom_catalog_path();
    if (!path)
        return {};
    std::error_code error;
    auto status = std::filesystem::status(*path, error);
    if (status.type() == std::filesystem::file_type::not_found)
        return {};
    // Any other failure leaves the file's state unknown, and maybe the catalog in force.
    if (error)
        return Error::from_string(platform::os_error_text(error), ErrorKind::Io);
    // A folder in the file's place is not the catalog and is left alone.
    return platform::remove_file(*path);
}

}
