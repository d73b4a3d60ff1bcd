#include "LoopbackTls.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <stdexcept>

namespace marl::test {

namespace {

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateFree {
    void operator()(X509* certificate) const { X509_free(certificate); }
};

}

std::unique_ptr<httplib::Server> make_tls_server()
{
    // Made in memory: no key file on disk, no openssl program to find.
    std::unique_ptr<EVP_PKEY, KeyFree> key(EVP_EC_gen("prime256v1"));
    std::unique_ptr<X509, CertificateFree> certificate(X509_new());
    if (!key || !certificate)
        throw std::runtime_error("could not make a test key");
    // Still owned by the certificate, so it is not freed here; the entry added below changes the
    // subject in place.
    auto* name = X509_get_subject_name(certificate.get());
    // Stops at the first call that fails. Version 2 means X.509 v3, as the field counts from zero.
    // Signing comes last because the signature covers everything set before it.
    bool made = X509_set_version(certificate.get(), 2) == 1
        && ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1) == 1
        && X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0)
        && X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 24 * 60 * 60)
        && X509_set_pubkey(certificate.get(), key.get()) == 1
        && X509_NAME_add_entry_by_txt(
               name, "CN", MBSTRING_ASC, reinterpret_cast<unsigned char const*>("127.0.0.1"), -1, -1, 0)
            == 1
        && X509_set_issuer_name(certificate.get(), name) == 1
        && X509_sign(certificate.get(), key.get(), EVP_sha256()) > 0;
    if (!made)
        throw std::runtime_error("could not make a test certificate");
    // The server's context takes its own references to both.
    auto server = std::make_unique<httplib::SSLServer>(certificate.get(), key.get());
    if (!server->is_valid())
        throw std::runtime_error("the test certificate was refused");
    return server;
}

}
