#pragma once

#include <core/Error.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace marl::assets::embedgen {

// One file to embed: its table path ("/" then the path under the folder) and its bytes.
struct SourceFile {
    std::string path;
    std::string bytes;
};

// Every regular file under `folder`, sorted by table path. A folder that does not exist gives
// an empty list, so the program still builds before the front-end has been.
ErrorOr<std::vector<SourceFile>> read_folder(std::filesystem::path const& folder);

// One brotli stream at the highest quality.
ErrorOr<std::vector<unsigned char>> brotli_compress(std::string_view bytes);

// The C++ source of the table: `frontend_files()` over the compressed files and
// `builtin_catalog()` over the catalog's bytes as they are, both in namespace `name_space`.
ErrorOr<std::string> table_source(
    std::vector<SourceFile> const& files, std::string_view catalog, std::string_view name_space);

}
