#pragma once
// Owning handles of the OpenSSL objects the front's certificate code reads and makes.

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <memory>

namespace morva::front::ossl {

struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
using Certificate = std::unique_ptr<X509, X509Free>;
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Bio = std::unique_ptr<BIO, BioFree>;

// A pass-phrase callback that refuses: an encrypted key fails instead of asking on the terminal.
inline int noPassphrase(char*, int, int, void*) {
    return 0;
}

}  // namespace morva::front::ossl
