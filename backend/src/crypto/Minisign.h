#pragma once

#include <core/Error.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace marl::crypto {

using KeyId = std::array<std::uint8_t, 8>;

// A minisign public key: "Ed", an 8-byte key id and a 32-byte Ed25519 key.
class MinisignPublicKey {
public:
    // From the key's base64 text alone (56 characters; not the two-line key file). The error
    // says what is wrong with it, to follow "Bad ... public key: ".
    static ErrorOr<MinisignPublicKey> from_base64(std::string_view text);

    KeyId const& key_id() const { return m_key_id; }
    std::array<std::uint8_t, 32> const& key() const { return m_key; }

private:
    MinisignPublicKey() = default;

    KeyId m_key_id {};
    std::array<std::uint8_t, 32> m_key {};
};

// A minisign signature file: an untrusted comment line, the base64 signature line (algorithm,
// key id, 64-byte signature), a "trusted comment: " line and the base64 global signature
// over the signature and the trusted comment. Lines end in LF or CR LF.
class MinisignSignature {
public:
    enum class Algorithm {
        // "Ed": Ed25519 over the data itself. Decoded, but never verified.
        Legacy,
        // "ED": Ed25519 over the BLAKE2b-512 hash of the data.
        Prehashed,
    };

    // Fails with "malformed signature: {what}" when the text is not a signature file.
    static ErrorOr<MinisignSignature> decode(std::string_view text);

    Algorithm algorithm() const { return m_algorithm; }
    KeyId const& key_id() const { return m_key_id; }
    std::string const& trusted_comment() const { return m_trusted_comment; }

private:
    friend ErrorOr<void> verify(MinisignPublicKey const&, MinisignSignature const&, std::string_view);
    MinisignSignature() = default;

    Algorithm m_algorithm { Algorithm::Prehashed };
    KeyId m_key_id {};
    std::array<std::uint8_t, 64> m_signature {};
    std::string m_trusted_comment;
    std::array<std::uint8_t, 64> m_global_signature {};
};

// Checks that key signed data with this signature and vouches for its trusted comment. Only
// prehashed signatures are accepted. Each refusal has its own text:
//   "legacy signatures are not accepted"
//   "signature key id {} does not match public key id {}"
//   "signature does not match the data"
//   "trusted comment signature does not match"
ErrorOr<void> verify(MinisignPublicKey const& key, MinisignSignature const& signature, std::string_view data);

// The file a trusted comment names: the text after "file:" in the tab-separated field that begins
// with it, as the signing tool writes by default ("timestamp:1717236000\tfile:setup.exe\thashed").
// None when no field does. Only what verify() vouched for is worth reading.
std::optional<std::string_view> trusted_comment_file(std::string_view trusted_comment);

// A signature file may be served as its text or as the standard base64 encoding of that text.
// When `downloaded`, trimmed of Unicode white space, is strict base64 (padding present, no stray
// bits, nothing left over) of valid UTF-8, answers the decoded text; otherwise `downloaded`
// unchanged.
std::string unwrap_signature_text(std::string_view downloaded);

}
