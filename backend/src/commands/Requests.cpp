/*
 * Reads the commands' arguments into typed requests by running the matching table from the header.
 * A table stops at the first key it cannot read, so a reader returns either a filled request or
 * one error. The bucket reader alone adds a check of its own once its table has succeeded.
 */
#include <commands/Requests.h>

#include <algorithm>

namespace marl::commands {

bool is_valid_bucket_name(std::string_view name)
{
    // The empty test has to come first, since front() on an empty view is undefined.
    if (name.empty() || name.front() == '-' || name.front() == '.')
        return false;
    // Bytes of a non-ASCII character match none of these ranges, so "extras" passes while "my
    // bucket" and "é" are refused.
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'
            || c == '.' || c == '_';
    });
}

ErrorOr<SourcesRequest> read_sources_request(Arguments const& args)
{
    return SOURCES_REQUEST.read(args);
}

ErrorOr<PackageRequest> read_package_request(Arguments const& args)
{
    return PACKAGE_REQUEST.read(args);
}

ErrorOr<SearchRequest> read_search_request(Arguments const& args)
{
    return SEARCH_REQUEST.read(args);
}

ErrorOr<PackageOperationRequest> read_package_operation_request(Arguments const& args)
{
    return PACKAGE_OPERATION_REQUEST.read(args);
}

ErrorOr<OperationRequest> read_operation_request(Arguments const& args)
{
    return OPERATION_REQUEST.read(args);
}

ErrorOr<BucketRequest> read_bucket_request(Arguments const& args)
{
    auto request = TRY(BUCKET_REQUEST.read(args));
    // The name is read as plain Text, which lets a NUL through; this check refuses it, as NUL is
    // not an allowed character. It runs after both keys are read, so a missing opId is reported
    // before a bad name.
    if (!is_valid_bucket_name(request.name))
        return Error::from_string("invalid bucket name", ErrorKind::InvalidArgument);
    return request;
}

ErrorOr<BootstrapRequest> read_bootstrap_request(Arguments const& args)
{
    return BOOTSTRAP_REQUEST.read(args);
}

ErrorOr<NeededBucketRequest> read_needed_bucket_request(Arguments const& args)
{
    return NEEDED_BUCKET_REQUEST.read(args);
}

ErrorOr<icons::IconRequest> read_icon_request(Arguments const& args)
{
    return ICON_REQUEST.read(args);
}

ErrorOr<RefetchRequest> read_refetch_request(Arguments const& args)
{
    return REFETCH_REQUEST.read(args);
}

ErrorOr<SaveCuratedRequest> read_save_curated_request(Arguments const& args)
{
    return SAVE_CURATED_REQUEST.read(args);
}

ErrorOr<CatalogUpdateRequest> read_catalog_update_request(Arguments const& args)
{
    return CATALOG_UPDATE_REQUEST.read(args);
}

ErrorOr<CustomCatalogRequest> read_custom_catalog_request(Arguments const& args)
{
    return CUSTOM_CATALOG_REQUEST.read(args);
}

ErrorOr<UpdateCountRequest> read_update_count_request(Arguments const& args)
{
    return UPDATE_COUNT_REQUEST.read(args);
}

ErrorOr<NotificationRequest> read_notification_request(Arguments const& args)
{
    return NOTIFICATION_REQUEST.read(args);
}

// Nothing here looks at the key's content; set_steamgrid_key decides what a blank one means.
ErrorOr<SecretRequest> read_secret_request(Arguments const& args)
{
    return SECRET_REQUEST.read(args);
}

}
