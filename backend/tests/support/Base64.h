/*
 * Converts bytes to padded base64 text and back through libsodium, throwing on text that does not
 * decode.
 */
#pragma once

#include <sodium.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace marl::testing {

// Standard base64 with padding, as minisign writes its keys and signatures.
inline std::string to_base64(std::string_view bytes)
{
    // The encoded length counts a closing NUL: 3 bytes need 5 characters, of which the resize
    // below keeps 4.
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), reinterpret_cast<unsigned char const*>(bytes.data()),
        bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.size() - 1);
    return text;
}

inline std::string from_base64(std::string_view text)
{
    // Decoded bytes never outnumber the characters, so this is room enough until the length is
    // known.
    std::string bytes(text.size(), '\0');
    std::size_t length = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(),
            text.size(), nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL)
        != 0)
        throw std::runtime_error("bad base64 in a test");
    bytes.resize(length);
    return bytes;
}

}
