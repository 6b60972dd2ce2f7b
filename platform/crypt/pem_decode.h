// RSA private keys in the key files of the layer: PEM or DER, PKCS #1
// RSAPrivateKey or PKCS #8 PrivateKeyInfo, never encrypted.
#pragma once

#include <openssl/types.h>

#include <cstddef>
#include <vector>

#include "platform/crypt/crypt_context.h"

namespace qp::crypt {

// A new key (freed with EVP_PKEY_free), or null with last error 13
// (ERROR_INVALID_DATA) for anything else, an encrypted key included: no
// password is ever asked for.
EVP_PKEY* DecodeRsaPrivateKey(const BYTE* data, size_t length);

// The key as PKCS #8 PrivateKeyInfo DER. The caller cleanses it when done.
bool EncodePrivateKeyInfo(EVP_PKEY* key, std::vector<BYTE>* der);

}  // namespace qp::crypt
