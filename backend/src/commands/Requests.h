#pragma once

// What each command reads from its arguments, read in one plain function per request before the
// command's body starts work. Each reader reads the keys in the order the command names them, so
// the first bad or missing key is the one the answer names.

#include <commands/Arguments.h>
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

// The kinds of value a request's key holds, as the page sends them.
enum class ArgType {
    Text,
    OptionalText,
    Flag,
    Count,
    Source,
    Sources,
    CuratedFile,
    IconItems,
};

// One key of a request and the kind of its value.
struct RequestField {
    std::string_view key;
    ArgType type;
};

// A command's request: its keys in the order its reader reads them, and the reader itself (reduced
// to whether the arguments are accepted), so a test can hold the two alike. No keys, no reader.
struct RequestShape {
    std::span<RequestField const> fields;
    ErrorOr<void> (*read)(Arguments const&) = nullptr;
};

// The type of a key's value as the page writes it (e.g. "string | null", "Source[]").
std::string_view page_type(ArgType type);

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
