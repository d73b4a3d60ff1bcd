#pragma once

#include <crypto/Minisign.h>

#include <memory>
#include <string>
#include <string_view>

namespace marl::testing {

// A minisign key pair made for a test (secret key included), and the signatures it makes.
// On Linux the minisign program makes both, so the suites prove that real minisign files verify;
// a Windows program cannot start that Unix program under Wine, so there the same files are made in
// process with libsodium.
class Signer {
public:
    enum class Format {
        Prehashed,
        Legacy,
    };

    Signer();
    ~Signer();
    Signer(Signer const&) = delete;
    Signer& operator=(Signer const&) = delete;

    // The whole signature file, as minisign -S writes it.
    std::string sign(
        std::string_view data, std::string const& trusted_comment, Format format = Format::Prehashed);

    // The key's base64 text, the id as minisign shows it ("E24D26F68848408F") and the whole
    // two-line key file.
    std::string const& public_key_text() const { return m_public_key; }
    std::string const& key_id_text() const { return m_key_id_text; }
    std::string const& public_key_file() const { return m_public_key_file; }
    crypto::MinisignPublicKey public_key() const
    {
        return MUST(crypto::MinisignPublicKey::from_base64(m_public_key));
    }

private:
    struct Keys;
    std::unique_ptr<Keys> m_keys;
    std::string m_public_key;
    std::string m_key_id_text;
    std::string m_public_key_file;
};

}
