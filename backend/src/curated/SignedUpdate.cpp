/*
 * Downloads a catalog and its separate signature, and lets the catalog on to parsing, version
 * checks and storage only once the signature verifies. One byte string is verified, parsed and
 * written, so the stored file is exactly what was signed. Each failing step returns at once and
 * the single write comes last, which is what keeps an earlier stored download in place.
 */
#include <curated/SignedUpdate.h>

#include <core/Settings.h>
#include <crypto/Minisign.h>
#include <curated/BaseCatalog.h>
#include <curated/CatalogClient.h>
#include <curated/CatalogFile.h>
#include <curated/CatalogPlaces.h>
#include <platform/Files.h>
#include <records/CatalogJson.h>
#include <records/CuratedJson.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace marl::curated {

namespace {

constexpr std::string_view CATALOG_PATH = "/marl/curated.json";
constexpr std::string_view SIGNATURE_PATH = "/marl/curated.json.sig";

// The catalog server's origin as set, so that a trailing "/" cannot double the paths' slash.
std::string catalog_server()
{
    auto base = setting_value(Setting::CatalogBase);
    while (base.ends_with('/'))
        base.pop_back();
    return base;
}

// A custom catalog in force hides the stored download from the comparison with the catalog in use,
// yet a replayed older signed catalog must never take that download's place.
bool newer_than_stored(std::uint32_t version, std::optional<std::filesystem::path> const& path)
{
    if (!path)
        return true;
    // A stored file that does not read or parse counts as nothing stored, so the download passes.
    // Otherwise the version must be strictly higher: with 7 stored, 7 is refused and 8 passes.
    auto stored = read_catalog_file(*path);
    return !stored || version > stored->version;
}

}

ErrorOr<records::CatalogUpdate> update_curated_catalog(bool apply)
{
    auto client = TRY(make_catalog_client());
    auto server = catalog_server();

    auto catalog_response
        = TRY(fetch(client, server + std::string(CATALOG_PATH), "Couldn't download the catalog: "));
    auto body = catalog_response.bytes();
    if (body.is_error())
        return prefixed("Couldn't read the catalog: ", body.error());
    std::string catalog_bytes(body.value());

    // Only once the catalog has arrived whole is its signature asked for.
    auto signature_response = TRY(
        fetch(client, server + std::string(SIGNATURE_PATH), "Couldn't download the catalog signature: "));
    auto signature_text = signature_response.text();
    if (signature_text.is_error())
        return prefixed("Couldn't read the catalog signature: ", signature_text.error());
    auto signature_file = crypto::unwrap_signature_text(signature_text.value());

    auto key = crypto::MinisignPublicKey::from_base64(setting_value(Setting::CatalogPublicKey));
    if (key.is_error())
        return prefixed("Bad catalog public key: ", key.error());
    auto signature = crypto::MinisignSignature::decode(signature_file);
    if (signature.is_error())
        return Error::from_string("The catalog signature is malformed.", ErrorKind::InvalidArgument);
    if (crypto::verify(key.value(), signature.value(), catalog_bytes).is_error())
        return Error::from_string(
            "The catalog failed signature verification and was not applied.", ErrorKind::InvalidArgument);

    // Parsed only now: a catalog nobody vouched for is never looked into.
    auto downloaded = records::curated_file_from_json(
        std::span(reinterpret_cast<std::uint8_t const*>(catalog_bytes.data()), catalog_bytes.size()));
    if (downloaded.is_error())
        return prefixed("The downloaded catalog is not valid: ", downloaded.error());
    auto downloaded_count = records::count_apps(downloaded.value());

    auto in_use = load_base_catalog();
    auto path = remote_catalog_path();
    // Both comparisons must pass. With version 5 in use and 8 stored but hidden, a download of 7
    // beats the first and not the second, so the answer is "latest", giving version 5 and its app
    // count, as that is the catalog in use.
    if (downloaded->version <= in_use.version || !newer_than_stored(downloaded->version, path))
        return records::catalog_update_latest(in_use.version, records::count_apps(in_use));
    // A check without `apply` has already downloaded, verified and parsed the catalog, so what it
    // reports could be read. Nothing is kept from it: a later call with `apply` downloads
    // everything again.
    if (!apply)
        return records::catalog_update_available(downloaded->version, downloaded_count);

    // newer_than_stored lets a missing path through, so a check can still report an update when
    // the local folder cannot be had; only storing it needs the path.
    if (!path)
        return Error::from_string("Couldn't find a place to store the catalog.", ErrorKind::NotFound);
    // Writes the bytes as received rather than the parsed catalog written out again, which could
    // differ from the signed text.
    if (auto written = platform::replace_file(*path, catalog_bytes); written.is_error())
        return prefixed("Couldn't save the catalog: ", written.error());
    return records::catalog_update_applied(downloaded->version, downloaded_count);
}

}
