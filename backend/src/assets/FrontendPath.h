#pragma once

#include <assets/EmbeddedFile.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace marl::assets {

// The file that answers a request: the table path that was used, its content type and its
// plain bytes.
struct ResolvedFile {
    std::string path;
    std::string content_type;
    std::string bytes;
};

// Maps a request path, as sent (still percent-encoded), onto the embedded front-end. A path that
// names no file is answered with "/index.html", so the page's own routes survive a reload; none
// only when even that is missing or damaged. Every call decompresses afresh.
std::optional<ResolvedFile> resolve_frontend_path(std::string_view request_path);

// The same over a given table, which must be sorted by path.
std::optional<ResolvedFile> resolve_frontend_path(
    std::span<EmbeddedFile const> files, std::string_view request_path);

// The content type of a served file: by signature for PNG images and web fonts, otherwise (and
// always for .svg) by the path's extension.
std::string_view frontend_content_type(std::string_view path, std::string_view bytes);

}
