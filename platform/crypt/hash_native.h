// The OpenSSL digest behind a Hash, for the crypto layer.
#pragma once

#include <openssl/types.h>

#include "platform/crypt/hash.h"

namespace qp::crypt {

// Fetched from the layer's context; null (last error NTE_BAD_ALGID) for an
// id other than the three above. The caller frees it with EVP_MD_free.
EVP_MD* FetchDigest(ALG_ID alg);

inline const EVP_MD* Native(const DigestMethod* md) { return reinterpret_cast<const EVP_MD*>(md); }
inline EVP_MD* Native(DigestMethod* md) { return reinterpret_cast<EVP_MD*>(md); }
inline EVP_MD_CTX* Native(DigestContext* ctx) { return reinterpret_cast<EVP_MD_CTX*>(ctx); }
inline DigestMethod* Opaque(EVP_MD* md) { return reinterpret_cast<DigestMethod*>(md); }
inline DigestContext* Opaque(EVP_MD_CTX* ctx) { return reinterpret_cast<DigestContext*>(ctx); }

}  // namespace qp::crypt
