// The OpenSSL key behind an RsaKey, for the crypto layer and its tests.
#pragma once

#include <openssl/types.h>

#include "platform/crypt/rsa_key.h"

namespace qp::crypt {

inline EVP_PKEY* EvpKey(const RsaKey& key) { return reinterpret_cast<EVP_PKEY*>(key.Get()); }
inline EVP_PKEY* EvpKey(const RsaKey* key) { return key ? EvpKey(*key) : nullptr; }
// Takes over the caller's reference.
inline RsaKey AdoptEvpKey(EVP_PKEY* key) { return RsaKey(reinterpret_cast<KeyObject*>(key)); }
// A reference of the handle's own; null gives an empty handle.
RsaKey ShareEvpKey(EVP_PKEY* key);

}  // namespace qp::crypt
