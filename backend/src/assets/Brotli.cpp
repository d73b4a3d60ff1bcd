#include <assets/Brotli.h>

#include <brotli/decode.h>

#include <cstdint>

namespace marl::assets {

std::optional<std::string> brotli_decompress(std::span<unsigned char const> stream, std::size_t size)
{
    // One byte more than expected, so that a stream longer than its recorded size is noticed
    // instead of being cut to fit.
    std::string plain(size + 1, '\0');
    std::size_t decoded = plain.size();
    auto result = BrotliDecoderDecompress(
        stream.size(), stream.data(), &decoded, reinterpret_cast<std::uint8_t*>(plain.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != size)
        return std::nullopt;
    plain.resize(size);
    return plain;
}

}
