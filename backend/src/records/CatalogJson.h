#pragma once

#include <core/Error.h>
#include <json/Reader.h>
#include <json/Writer.h>
#include <records/CatalogAnswers.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace marl::records {

// The stored custom catalog, read from the file's whole content as text. Errors carry a position.
ErrorOr<CustomCatalog> custom_catalog_from_json(std::string_view text);
ErrorOr<CustomCatalog> custom_catalog_from_json(json::Reader& reader);

// Compact writers; they cannot fail.
void custom_catalog_to_json(CustomCatalog const& catalog, json::Writer& writer);
std::string custom_catalog_to_json(CustomCatalog const& catalog);
void catalog_info_to_json(CatalogInfo const& info, json::Writer& writer);
void catalog_update_to_json(CatalogUpdate const& update, json::Writer& writer);

// The number of apps in a catalog: the lengths of all categories' app lists added up.
std::uint64_t count_apps(CuratedFile const& file);
// The description of a stored custom catalog.
CatalogInfo catalog_info_of(CustomCatalog const& catalog);

// The three answers of the update check.
CatalogUpdate catalog_update_applied(std::uint32_t version, std::uint64_t app_count);
CatalogUpdate catalog_update_available(std::uint32_t version, std::uint64_t app_count);
CatalogUpdate catalog_update_latest(std::uint32_t version, std::uint64_t app_count);

// Command answers as compact JSON text; none is "null".
std::string encode_catalog_info_result(CatalogInfo const& info);
std::string encode_catalog_info_result(std::optional<CatalogInfo> const& info);
std::string encode_catalog_update_result(CatalogUpdate const& update);

}
