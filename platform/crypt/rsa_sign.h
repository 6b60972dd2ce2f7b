// RSA PKCS #1 v1.5 signatures over a finished digest.
#pragma once

#include <openssl/types.h>

#include <cstddef>
#include <vector>

#include "platform/crypt/crypt_context.h"

namespace qp::crypt {

// Signs the digest (made with md) with the RSA key; the signature is
// big-endian, as PKCS #1 writes it. NTE_BAD_KEY for a key that is not a
// private RSA key, NTE_BAD_HASH for a digest of the wrong size.
bool RsaSignDigest(EVP_PKEY* key, const EVP_MD* md, const BYTE* digest, size_t length,
                   std::vector<BYTE>* signature);

}  // namespace qp::crypt
