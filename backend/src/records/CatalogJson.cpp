/*
 * Turns the catalog records into JSON and the stored custom catalog back from it, driven by one
 * field table per record. A custom catalog goes both ways, and its nested catalog passes through
 * the CuratedFile overloads of read_text and write_value. The info and update answers are only
 * written: small builder functions fill them, and the encode functions return them as text.
 */
#include <records/CatalogJson.h>

#include <records/CuratedJson.h>
#include <records/FieldTable.h>

#include <fmt/format.h>

namespace marl::records {

namespace detail {

using enum Presence;

// Leaving out FromValue keeps from_value null in these fields, so this table must not be given to
// the read_record that takes a json::Value, which calls that pointer unchecked.
constexpr Shape<CustomCatalog, 3> CUSTOM_CATALOG_SHAPE {
    "CustomCatalog",
    {
        field<&CustomCatalog::source, FromText | ToJson>("source", Required),
        field<&CustomCatalog::is_url, FromText | ToJson>("isUrl", Required),
        field<&CustomCatalog::catalog, FromText | ToJson>("catalog", Required),
    },
};

// Both reader pointers stay null in a written field. Its presence is then used only by
// describe_shape, which reports "required".
constexpr Shape<CatalogInfo, 4> CATALOG_INFO_SHAPE {
    "CatalogInfo",
    {
        written_field<&CatalogInfo::source>("source"),
        written_field<&CatalogInfo::is_url>("isUrl"),
        written_field<&CatalogInfo::version>("version"),
        written_field<&CatalogInfo::app_count>("appCount"),
    },
};

constexpr Shape<CatalogUpdate, 5> CATALOG_UPDATE_SHAPE {
    "CatalogUpdate",
    {
        written_field<&CatalogUpdate::updated>("updated"),
        written_field<&CatalogUpdate::available>("available"),
        written_field<&CatalogUpdate::version>("version"),
        written_field<&CatalogUpdate::app_count>("appCount"),
        written_field<&CatalogUpdate::message>("message"),
    },
};

}

ErrorOr<CustomCatalog> custom_catalog_from_json(std::string_view text)
{
    return detail::read_document(text, json::Input::Text, detail::CUSTOM_CATALOG_SHAPE);
}

// Leaves the reader just after the record and does not call finish, so the caller can go on with
// the document around it.
ErrorOr<CustomCatalog> custom_catalog_from_json(json::Reader& reader)
{
    CustomCatalog catalog;
    TRY(detail::read_record(reader, detail::CUSTOM_CATALOG_SHAPE, catalog));
    return catalog;
}

void custom_catalog_to_json(CustomCatalog const& catalog, json::Writer& writer)
{
    detail::write_record(writer, detail::CUSTOM_CATALOG_SHAPE, catalog);
}

std::string custom_catalog_to_json(CustomCatalog const& catalog)
{
    std::string out;
    json::Writer writer(out);
    custom_catalog_to_json(catalog, writer);
    return out;
}

void catalog_info_to_json(CatalogInfo const& info, json::Writer& writer)
{
    detail::write_record(writer, detail::CATALOG_INFO_SHAPE, info);
}

void catalog_update_to_json(CatalogUpdate const& update, json::Writer& writer)
{
    detail::write_record(writer, detail::CATALOG_UPDATE_SHAPE, update);
}

// Categories holding 3, 0 and 5 apps give 8. An app listed in two categories counts twice, and a
// file without categories gives 0.
std::uint64_t count_apps(CuratedFile const& file)
{
    std::uint64_t count = 0;
    for (auto const& category : file.categories)
        count += category.apps.size();
    return count;
}

CatalogInfo catalog_info_of(CustomCatalog const& catalog)
{
    return CatalogInfo { catalog.source, catalog.is_url, catalog.catalog.version,
        count_apps(catalog.catalog) };
}

// The initialisers follow the member order of CatalogUpdate, with updated first and available
// second. Version 7 with 120 apps gives "Updated to catalog v7 (120 apps)."
CatalogUpdate catalog_update_applied(std::uint32_t version, std::uint64_t app_count)
{
    return CatalogUpdate { true, false, version, app_count,
        fmt::format("Updated to catalog v{} ({} apps).", version, app_count) };
}

// The message leaves out the number of apps, but the record still carries it.
CatalogUpdate catalog_update_available(std::uint32_t version, std::uint64_t app_count)
{
    return CatalogUpdate { false, true, version, app_count,
        fmt::format("Catalog v{} is available.", version) };
}

// Both flags false is how the answer says that there is nothing newer.
CatalogUpdate catalog_update_latest(std::uint32_t version, std::uint64_t app_count)
{
    return CatalogUpdate { false, false, version, app_count,
        fmt::format("You're on the latest catalog (v{}).", version) };
}

std::string encode_catalog_info_result(CatalogInfo const& info)
{
    std::string out;
    json::Writer writer(out);
    catalog_info_to_json(info, writer);
    return out;
}

std::string encode_catalog_info_result(std::optional<CatalogInfo> const& info)
{
    // Dereferencing picks the overload for a plain CatalogInfo, so this does not call itself.
    return info ? encode_catalog_info_result(*info) : std::string("null");
}

std::string encode_catalog_update_result(CatalogUpdate const& update)
{
    std::string out;
    json::Writer writer(out);
    catalog_update_to_json(update, writer);
    return out;
}

}

namespace marl::records::detail {

// Adds three objects to an array that the caller has already opened, as describe_records does.
void describe_catalog_records(json::Writer& writer)
{
    describe_shape(writer, CUSTOM_CATALOG_SHAPE);
    describe_shape(writer, CATALOG_INFO_SHAPE);
    describe_shape(writer, CATALOG_UPDATE_SHAPE);
}

}
