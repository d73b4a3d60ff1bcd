#pragma once

// What each command reads from its arguments: one table per request, read before the command's
// body starts work.

#include <commands/RequestTable.h>
#include <core/Error.h>
#include <icons/IconLookup.h>
#include <records/Curated.h>
#include <records/IconRecords.h>
#include <records/Source.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace marl::commands {

// A command's request as the dispatcher knows it: its keys in the order they are read, and its
// reader reduced to whether the arguments are accepted. No keys, no reader.
struct RequestShape {
    std::span<RequestField const> fields;
    ErrorOr<void> (*read)(Arguments const&) = nullptr;
};

// list_installed, list_updates.
struct SourcesRequest {
    std::vector<records::Source> sources;
};

// app_info.
struct PackageRequest {
    records::Source source { records::Source::Winget };
    std::string id;
};

// search.
struct SearchRequest {
    std::string query;
    std::vector<records::Source> sources;
};

// install, uninstall, upgrade: the package and the operation whose output lines it streams.
struct PackageOperationRequest {
    records::Source source { records::Source::Winget };
    std::string id;
    std::string op_id;
};

// The maintenance operations that take nothing but their operation's id.
struct OperationRequest {
    std::string op_id;
};

// add_scoop_bucket, remove_scoop_bucket: the name is checked here, since it is spliced into a script.
struct BucketRequest {
    std::string name;
    std::string op_id;
};

// bootstrap_manager.
struct BootstrapRequest {
    records::Source source { records::Source::Winget };
    std::string op_id;
};

// scoop_needed_bucket.
struct NeededBucketRequest {
    std::string id;
};

// refetch_missing_icons.
struct RefetchRequest {
    std::vector<records::IconItem> items;
    std::optional<std::string> steamgrid_key;
};

// save_curated.
struct SaveCuratedRequest {
    records::CuratedFile file;
};

// update_curated_catalog.
struct CatalogUpdateRequest {
    bool apply { false };
};

// set_custom_catalog.
struct CustomCatalogRequest {
    std::string source;
    bool is_url { false };
};

// set_update_count.
struct UpdateCountRequest {
    std::uint32_t count { 0 };
};

// notify.
struct NotificationRequest {
    std::string title;
    std::string body;
};

// set_steamgrid_key.
struct SecretRequest {
    std::string key;
};

// Each request's keys, in the order the command names them.
inline constexpr RequestTable<SourcesRequest, 1> SOURCES_REQUEST { {
    request_key<&SourcesRequest::sources, ArgType::Sources>("sources"),
} };
inline constexpr RequestTable<PackageRequest, 2> PACKAGE_REQUEST { {
    request_key<&PackageRequest::source, ArgType::Source>("source"),
    request_key<&PackageRequest::id, ArgType::ProgramText>("id"),
} };
inline constexpr RequestTable<SearchRequest, 2> SEARCH_REQUEST { {
    request_key<&SearchRequest::query, ArgType::ProgramText>("query"),
    request_key<&SearchRequest::sources, ArgType::Sources>("sources"),
} };
inline constexpr RequestTable<PackageOperationRequest, 3> PACKAGE_OPERATION_REQUEST { {
    request_key<&PackageOperationRequest::source, ArgType::Source>("source"),
    request_key<&PackageOperationRequest::id, ArgType::ProgramText>("id"),
    request_key<&PackageOperationRequest::op_id, ArgType::Text>("opId"),
} };
inline constexpr RequestTable<OperationRequest, 1> OPERATION_REQUEST { {
    request_key<&OperationRequest::op_id, ArgType::Text>("opId"),
} };
inline constexpr RequestTable<BucketRequest, 2> BUCKET_REQUEST { {
    request_key<&BucketRequest::name, ArgType::Text>("name"),
    request_key<&BucketRequest::op_id, ArgType::Text>("opId"),
} };
inline constexpr RequestTable<BootstrapRequest, 2> BOOTSTRAP_REQUEST { {
    request_key<&BootstrapRequest::source, ArgType::Source>("source"),
    request_key<&BootstrapRequest::op_id, ArgType::Text>("opId"),
} };
inline constexpr RequestTable<NeededBucketRequest, 1> NEEDED_BUCKET_REQUEST { {
    request_key<&NeededBucketRequest::id, ArgType::ProgramText>("id"),
} };
inline constexpr RequestTable<icons::IconRequest, 5> ICON_REQUEST { {
    request_key<&icons::IconRequest::source, ArgType::Source>("source"),
    request_key<&icons::IconRequest::id, ArgType::ProgramText>("id"),
    request_key<&icons::IconRequest::homepage, ArgType::OptionalText>("homepage"),
    request_key<&icons::IconRequest::steamgrid_key, ArgType::OptionalText>("steamgridKey"),
    request_key<&icons::IconRequest::game_name, ArgType::OptionalText>("gameName"),
} };
inline constexpr RequestTable<RefetchRequest, 2> REFETCH_REQUEST { {
    request_key<&RefetchRequest::items, ArgType::IconItems>("items"),
    request_key<&RefetchRequest::steamgrid_key, ArgType::OptionalText>("steamgridKey"),
} };
inline constexpr RequestTable<SaveCuratedRequest, 1> SAVE_CURATED_REQUEST { {
    request_key<&SaveCuratedRequest::file, ArgType::CuratedFile>("file"),
} };
inline constexpr RequestTable<CatalogUpdateRequest, 1> CATALOG_UPDATE_REQUEST { {
    request_key<&CatalogUpdateRequest::apply, ArgType::Flag>("apply"),
} };
inline constexpr RequestTable<CustomCatalogRequest, 2> CUSTOM_CATALOG_REQUEST { {
    request_key<&CustomCatalogRequest::source, ArgType::Text>("source"),
    request_key<&CustomCatalogRequest::is_url, ArgType::Flag>("isUrl"),
} };
inline constexpr RequestTable<UpdateCountRequest, 1> UPDATE_COUNT_REQUEST { {
    request_key<&UpdateCountRequest::count, ArgType::Count>("count"),
} };
inline constexpr RequestTable<NotificationRequest, 2> NOTIFICATION_REQUEST { {
    request_key<&NotificationRequest::title, ArgType::Text>("title"),
    request_key<&NotificationRequest::body, ArgType::Text>("body"),
} };
inline constexpr RequestTable<SecretRequest, 1> SECRET_REQUEST { {
    request_key<&SecretRequest::key, ArgType::Text>("key"),
} };

// A bucket name Scoop can take as one plain word: ASCII letters, digits, "-", "." and "_",
// not empty, and not beginning with "-" (an option) or "." (which would also let "." and ".."
// name the buckets folder itself or the one above it).
bool is_valid_bucket_name(std::string_view name);

ErrorOr<SourcesRequest> read_sources_request(Arguments const& args);
ErrorOr<PackageRequest> read_package_request(Arguments const& args);
ErrorOr<SearchRequest> read_search_request(Arguments const& args);
ErrorOr<PackageOperationRequest> read_package_operation_request(Arguments const& args);
ErrorOr<OperationRequest> read_operation_request(Arguments const& args);
ErrorOr<BucketRequest> read_bucket_request(Arguments const& args);
ErrorOr<BootstrapRequest> read_bootstrap_request(Arguments const& args);
ErrorOr<NeededBucketRequest> read_needed_bucket_request(Arguments const& args);
ErrorOr<icons::IconRequest> read_icon_request(Arguments const& args);
ErrorOr<RefetchRequest> read_refetch_request(Arguments const& args);
ErrorOr<SaveCuratedRequest> read_save_curated_request(Arguments const& args);
ErrorOr<CatalogUpdateRequest> read_catalog_update_request(Arguments const& args);
ErrorOr<CustomCatalogRequest> read_custom_catalog_request(Arguments const& args);
ErrorOr<UpdateCountRequest> read_update_count_request(Arguments const& args);
ErrorOr<NotificationRequest> read_notification_request(Arguments const& args);
ErrorOr<SecretRequest> read_secret_request(Arguments const& args);

}
