#include <commands/Requests.h>

#include <algorithm>

namespace marl::commands {

std::string_view page_type(ArgType type)
{
    switch (type) {
    case ArgType::Text:
        return "string";
    case ArgType::OptionalText:
        return "string | null";
    case ArgType::Flag:
        return "boolean";
    case ArgType::Count:
        return "number";
    case ArgType::Source:
        return "Source";
    case ArgType::Sources:
        return "Source[]";
    case ArgType::CuratedFile:
        return "CuratedFile";
    case ArgType::IconItems:
        return "IconItem[]";
    }
    return "unknown";
}

bool is_valid_bucket_name(std::string_view name)
{
    if (name.empty() || name.front() == '-' || name.front() == '.')
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'
            || c == '.' || c == '_';
    });
}

ErrorOr<SourcesRequest> read_sources_request(Arguments const& args)
{
    return SourcesRequest { TRY(args.sources("sources")) };
}

ErrorOr<PackageRequest> read_package_request(Arguments const& args)
{
    PackageRequest request;
    request.source = TRY(args.source("source"));
    request.id = TRY(args.program_text("id"));
    return request;
}

ErrorOr<SearchRequest> read_search_request(Arguments const& args)
{
    SearchRequest request;
    request.query = TRY(args.program_text("query"));
    request.sources = TRY(args.sources("sources"));
    return request;
}

ErrorOr<PackageOperationRequest> read_package_operation_request(Arguments const& args)
{
    PackageOperationRequest request;
    request.source = TRY(args.source("source"));
    request.id = TRY(args.program_text("id"));
    request.op_id = TRY(args.text("opId"));
    return request;
}

ErrorOr<OperationRequest> read_operation_request(Arguments const& args)
{
    return OperationRequest { TRY(args.text("opId")) };
}

ErrorOr<BucketRequest> read_bucket_request(Arguments const& args)
{
    BucketRequest request;
    request.name = TRY(args.text("name"));
    request.op_id = TRY(args.text("opId"));
    if (!is_valid_bucket_name(request.name))
        return Error::from_string("invalid bucket name", ErrorKind::InvalidArgument);
    return request;
}

ErrorOr<BootstrapRequest> read_bootstrap_request(Arguments const& args)
{
    BootstrapRequest request;
    request.source = TRY(args.source("source"));
    request.op_id = TRY(args.text("opId"));
    return request;
}

ErrorOr<NeededBucketRequest> read_needed_bucket_request(Arguments const& args)
{
    return NeededBucketRequest { TRY(args.program_text("id")) };
}

ErrorOr<icons::IconRequest> read_icon_request(Arguments const& args)
{
    icons::IconRequest request;
    request.source = TRY(args.source("source"));
    request.id = TRY(args.program_text("id"));
    request.homepage = TRY(args.optional_text("homepage"));
    request.steamgrid_key = TRY(args.optional_text("steamgridKey"));
    request.game_name = TRY(args.optional_text("gameName"));
    return request;
}

ErrorOr<RefetchRequest> read_refetch_request(Arguments const& args)
{
    RefetchRequest request;
    request.items = TRY(args.icon_items("items"));
    request.steamgrid_key = TRY(args.optional_text("steamgridKey"));
    return request;
}

ErrorOr<SaveCuratedRequest> read_save_curated_request(Arguments const& args)
{
    return SaveCuratedRequest { TRY(args.curated_file("file")) };
}

ErrorOr<CatalogUpdateRequest> read_catalog_update_request(Arguments const& args)
{
    return CatalogUpdateRequest { TRY(args.flag("apply")) };
}

ErrorOr<CustomCatalogRequest> read_custom_catalog_request(Arguments const& args)
{
    CustomCatalogRequest request;
    request.source = TRY(args.text("source"));
    request.is_url = TRY(args.flag("isUrl"));
    return request;
}

ErrorOr<UpdateCountRequest> read_update_count_request(Arguments const& args)
{
    return UpdateCountRequest { TRY(args.count("count")) };
}

ErrorOr<NotificationRequest> read_notification_request(Arguments const& args)
{
    NotificationRequest request;
    request.title = TRY(args.text("title"));
    request.body = TRY(args.text("body"));
    return request;
}

ErrorOr<SecretRequest> read_secret_request(Arguments const& args)
{
    return SecretRequest { TRY(args.text("key")) };
}

}
