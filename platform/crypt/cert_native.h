// The OpenSSL side of a certificate context, for the crypto layer, the TLS
// layer and their tests.
#pragma once

#include <openssl/types.h>

#include "platform/crypt/cert_context.h"

namespace qp::crypt {

// The parsed form (owned by the context).
X509* CertX509(const CertContext* ctx);

// A key set in memory: a new reference is kept; exportable says whether it
// may leave its provider.
void CertSetPrivateKey(CertContext* ctx, EVP_PKEY* key, bool exportable);
// A new reference to the private key (free with EVP_PKEY_free), found as
// the link in cert_context.h says, with its key type and whether it may be
// exported. No key: null, NTE_BAD_KEYSET (or the error of the key file or
// container).
EVP_PKEY* CertAcquirePrivateKey(CertContext* ctx, DWORD* keySpec, bool* exportable);

}  // namespace qp::crypt
