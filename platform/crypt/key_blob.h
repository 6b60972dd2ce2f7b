// The CryptoAPI private-key blob (PRIVATEKEYBLOB, version 2, "RSA2"): a
// 20-byte header, then modulus, prime1, prime2, exponent1, exponent2,
// coefficient and private exponent, little-endian, in fields of bitlen/8
// (modulus, private exponent) and bitlen/16 bytes (the rest).
#pragma once

#include <openssl/types.h>

#include <cstddef>
#include <vector>

#include "platform/crypt/crypt_context.h"

namespace qp::crypt {

constexpr ALG_ID CALG_RSA_SIGN = 0x2400;
constexpr ALG_ID CALG_RSA_KEYX = 0xA400;
constexpr BYTE PRIVATEKEYBLOB = 7;
constexpr DWORD kBlobHeaderSize = 20;

// The blob's size for a modulus of bitlen bits.
size_t PrivateKeyBlobSize(DWORD bitlen);

// A new RSA key (the caller frees it with EVP_PKEY_free) and the blob's key
// algorithm (CALG_RSA_KEYX or CALG_RSA_SIGN). Null with NTE_BAD_DATA for a
// blob of the wrong type, version, magic or size, NTE_BAD_ALGID for another
// key algorithm.
EVP_PKEY* PrivateKeyFromBlob(const BYTE* blob, size_t size, ALG_ID* keyAlg);

// The key as a blob naming keyAlg. NTE_BAD_KEY for a key that is not a
// private RSA key or whose parts do not fit the fields. The caller cleanses
// the blob when done with it.
bool PrivateKeyToBlob(EVP_PKEY* key, ALG_ID keyAlg, std::vector<BYTE>* blob);

}  // namespace qp::crypt
