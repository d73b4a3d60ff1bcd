/*
 * Reads minisign keys and signature files and checks a signature against data. Decoding settles
 * only the layout: lengths, prefixes and algorithm letters. A decoded signature proves nothing
 * until verify() has accepted it, and its trusted comment should be read only after that. A
 * downloaded signature goes through unwrap_signature_text() first, then decode(), then verify(),
 * and last trusted_comment_file().
 */
#include <crypto/Minisign.h>

#include <core/Text.h>
#include <core/Utf8.h>

#include <sodium.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace marl::crypto {

namespace {

constexpr std::string_view UNTRUSTED_PREFIX = "untrusted comment: ";
constexpr std::string_view TRUSTED_PREFIX = "trusted comment: ";

// sodium_init picks the fastest implementations once; it must run before any other call.
bool sodium_ready()
{
    // A static initialiser runs once even when several threads arrive together. sodium_init
    // returns 1 when it was already done, so only a negative result is a failure.
    static bool const ready = sodium_init() >= 0;
    return ready;
}

Error malformed(std::string_view what)
{
    return Error::formatted(ErrorKind::InvalidArgument, "malformed signature: {}", what);
}

// Standard alphabet, "=" padding required, no stray bits, and the whole text consumed:
// sodium_base642bin stops quietly at the first character it does not take, so the end it
// reached is checked as well.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text)
{
    if (!sodium_ready())
        return std::nullopt;
    // Room for three bytes per four characters and a little over: the 56 characters of a key give
    // 45, of which 42 are used. The resize below cuts to the real length.
    std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    char const* end = nullptr;
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
            sodium_base64_VARIANT_ORIGINAL)
            != 0
        || end != text.data() + text.size())
        return std::nullopt;
    bytes.resize(length);
    return bytes;
}

std::string key_id_text(KeyId const& id)
{
    // As minisign prints it: the id read as a little-endian number, in upper-case hex.
    std::uint64_t number = 0;
    // The last byte is the most significant, so it is taken first: an id of 01 02 and six zero
    // bytes prints as "201", without leading zeros.
    for (auto it = id.rbegin(); it != id.rend(); ++it)
        number = (number << 8) | *it;
    return fmt::format("{:X}", number);
}

bool verify_detached(std::array<std::uint8_t, 64> const& signature, std::uint8_t const* message,
    std::size_t length, std::array<std::uint8_t, 32> const& key)
{
    return crypto_sign_verify_detached(signature.data(), message, length, key.data()) == 0;
}

}

ErrorOr<MinisignPublicKey> MinisignPublicKey::from_base64(std::string_view text)
{
    auto bytes = decode_base64(text);
    if (!bytes)
        return Error::from_string("not valid base64", ErrorKind::InvalidArgument);
    // Two algorithm letters, eight bytes of key id and 32 of key. The fixed-size copies below
    // depend on this check.
    if (bytes->size() != 42)
        return Error::formatted(ErrorKind::InvalidArgument, "{} bytes instead of 42", bytes->size());
    if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd')
        return Error::from_string("not an Ed25519 key", ErrorKind::InvalidArgument);
    MinisignPublicKey key;
    std::copy(bytes->begin() + 2, bytes->begin() + 10, key.m_key_id.begin());
    std::copy(bytes->begin() + 10, bytes->end(), key.m_key.begin());
    return key;
}

ErrorOr<MinisignSignature> MinisignSignature::decode(std::string_view text)
{
    auto lines = split_lines(text);
    if (lines.size() < 4)
        return malformed("fewer than four lines");
    // Empty lines after the fourth are let through; anything else there is refused.
    for (std::size_t i = 4; i < lines.size(); ++i) {
        if (!lines[i].empty())
            return malformed("text after the global signature");
    }
    if (!lines[0].starts_with(UNTRUSTED_PREFIX))
        return malformed("no untrusted comment");
    if (!lines[2].starts_with(TRUSTED_PREFIX))
        return malformed("no trusted comment");

    auto signature_line = decode_base64(lines[1]);
    if (!signature_line)
        return malformed("signature line is not valid base64");
    // Two algorithm letters, eight bytes of key id and 64 of signature.
    if (signature_line->size() != 74)
        return malformed("signature line has the wrong length");
    auto global_line = decode_base64(lines[3]);
    if (!global_line)
        return malformed("global signature is not valid base64");
    if (global_line->size() != 64)
        return malformed("global signature has the wrong length");

    MinisignSignature signature;
    auto const& bytes = *signature_line;
    if (bytes[0] == 'E' && bytes[1] == 'D')
        signature.m_algorithm = Algorithm::Prehashed;
    else if (bytes[0] == 'E' && bytes[1] == 'd')
        signature.m_algorithm = Algorithm::Legacy;
    else
        return malformed("unknown signature algorithm");
    std::copy(bytes.begin() + 2, bytes.begin() + 10, signature.m_key_id.begin());
    std::copy(bytes.begin() + 10, bytes.end(), signature.m_signature.begin());
    // Stored without its prefix, because the global signature is made over the comment's text
    // alone.
    signature.m_trusted_comment = std::string(lines[2].substr(TRUSTED_PREFIX.size()));
    std::copy(global_line->begin(), global_line->end(), signature.m_global_signature.begin());
    return signature;
}

ErrorOr<void> verify(MinisignPublicKey const& key, MinisignSignature const& signature, std::string_view data)
{
    if (!sodium_ready())
        return Error::from_string("the signature library could not be initialised");
    if (signature.algorithm() != MinisignSignature::Algorithm::Prehashed)
        return Error::from_string("legacy signatures are not accepted", ErrorKind::InvalidArgument);
    // Compared before any hashing, so a signature by another key is reported with both ids and not
    // as a mismatch of the data.
    if (signature.key_id() != key.key_id())
        return Error::formatted(ErrorKind::InvalidArgument,
            "signature key id {} does not match public key id {}", key_id_text(signature.key_id()),
            key_id_text(key.key_id()));

    std::array<std::uint8_t, 64> hash {};
    // A 64-byte output with no key is BLAKE2b-512. The signature is checked over these 64 bytes,
    // not over the data itself.
    crypto_generichash(hash.data(), hash.size(), reinterpret_cast<unsigned char const*>(data.data()),
        data.size(), nullptr, 0);
    if (!verify_detached(signature.m_signature, hash.data(), hash.size(), key.key()))
        return Error::from_string("signature does not match the data", ErrorKind::InvalidArgument);

    // The global signature covers the 64 raw signature bytes followed by the comment, which ties
    // the comment to this one signature: a comment taken from another file fails here.
    std::vector<std::uint8_t> vouched(signature.m_signature.begin(), signature.m_signature.end());
    vouched.insert(vouched.end(), signature.trusted_comment().begin(), signature.trusted_comment().end());
    if (!verify_detached(signature.m_global_signature, vouched.data(), vouched.size(), key.key()))
        return Error::from_string("trusted comment signature does not match", ErrorKind::InvalidArgument);
    return {};
}

std::optional<std::string_view> trusted_comment_file(std::string_view trusted_comment)
{
    constexpr std::string_view FILE_PREFIX = "file:";
    for (;;) {
        auto end = trusted_comment.find('\t');
        auto field = trusted_comment.substr(0, end);
        // In "timestamp:1\tfile:a.exe" the first field does not match, twelve characters are
        // dropped and the second gives "a.exe". A bare "file:" gives an empty name, not none. The
        // result points into the caller's text.
        if (field.starts_with(FILE_PREFIX))
            return field.substr(FILE_PREFIX.size());
        if (end == std::string_view::npos)
            return std::nullopt;
        trusted_comment.remove_prefix(end + 1);
    }
}

std::string unwrap_signature_text(std::string_view downloaded)
{
    auto trimmed = trim_white_space(downloaded);
    // Empty text would count as valid base64 of nothing, so it is kept from the decoder. A plain
    // signature file fails to decode at its first space or colon and is returned as it came.
    auto decoded = trimmed.empty() ? std::nullopt : decode_base64(trimmed);
    if (decoded) {
        std::string text(decoded->begin(), decoded->end());
        if (is_valid_utf8(text))
            return text;
    }
    return std::string(downloaded);
}

}
