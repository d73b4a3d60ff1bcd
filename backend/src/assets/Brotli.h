#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>

namespace marl::assets {

// Decompresses one brotli stream that must hold exactly `size` bytes; none when it is damaged,
// cut short or longer.
std::optional<std::string> brotli_decompress(std::span<unsigned char const> stream, std::size_t size);

}
