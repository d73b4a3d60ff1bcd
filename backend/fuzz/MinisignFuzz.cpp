// The minisign readers: a signature file (also as a download that wraps it), and a public key.
#include "FuzzInput.h"

#include <crypto/Minisign.h>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    using namespace marl::crypto;
    auto const text = marl::fuzz::as_text(data, size);
    (void)MinisignSignature::decode(text);
    (void)MinisignSignature::decode(unwrap_signature_text(text));
    auto key = MinisignPublicKey::from_base64(text);
    if (auto signature = MinisignSignature::decode(text); !key.is_error() && !signature.is_error())
        (void)verify(*key, *signature, text);
    return 0;
}
