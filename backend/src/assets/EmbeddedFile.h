#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace marl::assets {

// One file of the built front-end, kept in the program as one brotli stream.
struct EmbeddedFile {
    // "/" then the file's path under the build folder, as the pages refer to it.
    std::string_view path;
    std::span<unsigned char const> compressed;
    // The plain size; a stream that does not decompress to exactly this many bytes is damaged.
    std::size_t size { 0 };
};

// The built front-end, sorted by path (byte order) with every path once. Generated when the
// program is built; empty when there was no built front-end to embed.
std::span<EmbeddedFile const> frontend_files();

// The project's curated.json as it was when the program was built, byte for byte.
std::string_view builtin_catalog();

}
