// PFX (PKCS #12) import into a memory store.
#pragma once

#include <cstddef>

#include "platform/core/win_errors.h"
#include "platform/crypt/cert_store.h"

namespace qp::crypt {

using ::ERROR_INVALID_PASSWORD;
using ::ERROR_INVALID_DATA;

// A memory store with the PFX's certificates in the order of its SafeBags;
// each certificate that a private key belongs to (same local key id, else
// the same public key) is linked to that key, with a key-provider property
// naming a new key container. flags: CRYPT_EXPORTABLE, and
// CRYPT_MACHINE_KEYSET or CRYPT_USER_KEYSET for the property. A null
// password and an empty one are different passwords (the PKCS #12 key
// derivation sees no bytes or a lone terminator). Failures: null with 13
// for input that does not decode, 86 for a MAC that does not match or
// contents the password does not decrypt.
CertStore* PfxImport(const BYTE* data, size_t size, const char16_t* password, DWORD flags);

}  // namespace qp::crypt
