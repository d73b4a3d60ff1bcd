/*
 * Makes minisign's keys and signature files in process with libsodium. The constructor draws an
 * Ed25519 pair and a random key id, then derives the three public texts from them. sign() signs
 * the data or its hash, signs that result again together with the trusted comment, and lays both
 * out as the four lines of a signature file. The same key id goes into the public key and into
 * each signature, which is how a verifier matches the two.
 */
#include "Signer.h"

#include "Base64.h"

#include <sodium.h>

#include <array>
#include <cinttypes>
#include <cstdio>
#include <stdexcept>

namespace marl::testing {

namespace {

std::string bytes_of(unsigned char const* bytes, std::size_t size)
{
    return std::string(reinterpret_cast<char const*>(bytes), size);
}

}

// minisign's layout: the public key is "Ed", the key id and the Ed25519 key; a signature line is
// the algorithm, the key id and the signature; the global signature covers the signature and the
// trusted comment.
struct Signer::Keys {
    std::array<unsigned char, 8> key_id {};
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_key {};
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_key {};

    // Answers the raw signature bytes, not base64, because sign() both encodes them and signs them
    // again. The length pointer may be null since a detached signature has a fixed size.
    std::string signature_over(std::string_view message) const
    {
        std::array<unsigned char, crypto_sign_BYTES> signature {};
        crypto_sign_detached(signature.data(), nullptr,
            reinterpret_cast<unsigned char const*>(message.data()), message.size(), secret_key.data());
        return bytes_of(signature.data(), signature.size());
    }
};

Signer::Signer()
    : m_keys(std::make_unique<Keys>())
{
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium could not start");
    crypto_sign_keypair(m_keys->public_key.data(), m_keys->secret_key.data());
    randombytes_buf(m_keys->key_id.data(), m_keys->key_id.size());
    auto id = bytes_of(m_keys->key_id.data(), m_keys->key_id.size());
    m_public_key = to_base64("Ed" + id + bytes_of(m_keys->public_key.data(), m_keys->public_key.size()));
    // As minisign prints the id: read as a little-endian number, upper-case hex, no leading zeros.
    std::uint64_t number = 0;
    // Runs from the last byte to the first, so the first ends up lowest: bytes 01 02 and six zeros
    // give 0x201, shown as "201".
    for (std::size_t i = m_keys->key_id.size(); i-- > 0;)
        number = number << 8 | m_keys->key_id[i];
    // Sixteen hex digits of a 64-bit number and the closing zero.
    char text[17];
    std::snprintf(text, sizeof text, "%" PRIX64, number);
    m_key_id_text = text;
    m_public_key_file
        = "untrusted comment: minisign public key " + m_key_id_text + "\n" + m_public_key + "\n";
}

Signer::~Signer() = default;

std::string Signer::sign(std::string_view data, std::string const& trusted_comment, Format format)
{
    std::string signature;
    if (format == Format::Legacy) {
        signature = m_keys->signature_over(data);
    } else {
        // Here the signed message is the unkeyed 64-byte BLAKE2b hash of the data, not the data
        // itself.
        std::array<unsigned char, crypto_generichash_BYTES_MAX> hash {};
        crypto_generichash(hash.data(), hash.size(), reinterpret_cast<unsigned char const*>(data.data()),
            data.size(), nullptr, 0);
        signature = m_keys->signature_over(bytes_of(hash.data(), hash.size()));
    }
    auto id = bytes_of(m_keys->key_id.data(), m_keys->key_id.size());
    // Covers the raw signature and the comment's text alone, without the "trusted comment: "
    // label.
    auto global = m_keys->signature_over(signature + trusted_comment);
    return "untrusted comment: signature from minisign secret key\n"
        + to_base64((format == Format::Legacy ? "Ed" : "ED") + id + signature)
        + "\ntrusted comment: " + trusted_comment + "\n" + to_base64(global) + "\n";
}

}
