/*
 * Turns a request path into a file of the embedded front-end. The path is trimmed, decoded and
 * expanded into four candidates, which are looked up in the table in turn; the first one that is
 * found and decompresses is answered, with a content type judged from its path and plain bytes.
 * Nothing is kept between calls.
 */
#include <assets/FrontendPath.h>

#include <assets/Brotli.h>
#include <core/Utf8.h>
#include <url/PercentEncoding.h>

#include <algorithm>

namespace marl::assets {

namespace {

constexpr std::string_view INDEX = "index.html";
constexpr std::string_view PNG_SIGNATURE = "\x89PNG\r\n\x1A\n";
constexpr std::string_view WOFF_SIGNATURE = "wOFF";
constexpr std::string_view WOFF2_SIGNATURE = "wOF2";

// A binary search, so a table out of order can miss a file it holds. lower_bound answers the first
// path not less than the key, which may be another file's, hence the equality check.
EmbeddedFile const* find_file(std::span<EmbeddedFile const> files, std::string_view path)
{
    auto found = std::lower_bound(files.begin(), files.end(), path,
        [](EmbeddedFile const& file, std::string_view key) { return file.path < key; });
    if (found == files.end() || found->path != path)
        return nullptr;
    return &*found;
}

}

// Suffixes are compared with their case, so "/A.HTML" ends as application/octet-stream unless its
// bytes carry one of the signatures.
std::string_view frontend_content_type(std::string_view path, std::string_view bytes)
{
    auto extension_is = [&](std::string_view extension) { return path.ends_with(extension); };
    if (extension_is(".svg"))
        return "image/svg+xml";
    if (bytes.starts_with(PNG_SIGNATURE))
        return "image/png";
    if (bytes.starts_with(WOFF_SIGNATURE) || bytes.starts_with(WOFF2_SIGNATURE))
        return "application/font-woff";
    if (extension_is(".html"))
        return "text/html";
    if (extension_is(".js"))
        return "text/javascript";
    if (extension_is(".css"))
        return "text/css";
    if (extension_is(".json"))
        return "application/json";
    return "application/octet-stream";
}

std::optional<ResolvedFile> resolve_frontend_path(std::string_view request_path)
{
    return resolve_frontend_path(frontend_files(), request_path);
}

std::optional<ResolvedFile> resolve_frontend_path(
    std::span<EmbeddedFile const> files, std::string_view request_path)
{
    // Only the path counts; a caller that passed the whole target loses its query and fragment.
    request_path = request_path.substr(0, request_path.find_first_of("?#"));
    // One trailing slash goes, so "/docs/" is looked up like "/docs", and "/" becomes empty and
    // turns into the index below.
    if (request_path.ends_with('/'))
        request_path.remove_suffix(1);

    // Decoding comes after the query is cut, so an encoded "%3F" stays part of the name instead of
    // starting a query.
    std::string file = decode_utf8_lossy(url::detail::percent_decode(request_path));
    if (file.empty())
        file = INDEX;
    else if (file.starts_with('/'))
        file.erase(0, 1);

    // For "/docs?x=1" the file is "docs", and the order is "/docs", "/docs.html",
    // "/docs/index.html", "/index.html".
    std::string const candidates[] = {
        "/" + file,
        "/" + file + ".html",
        "/" + file + "/" + std::string(INDEX),
        "/" + std::string(INDEX),
    };
    for (auto const& candidate : candidates) {
        auto const* entry = find_file(files, candidate);
        if (!entry)
            continue;
        // A stream that does not decompress counts as missing, so the next candidate is tried.
        auto bytes = brotli_decompress(entry->compressed, entry->size);
        if (!bytes)
            continue;
        std::string content_type(frontend_content_type(entry->path, *bytes));
        return ResolvedFile { candidate, std::move(content_type), std::move(*bytes) };
    }
    return std::nullopt;
}

}
