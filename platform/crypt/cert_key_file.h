// Private keys that an administrator placed next to a certificate in a
// store, as PKCS #8 (DER or PEM, unencrypted).
#pragma once

#include <string>

typedef struct evp_pkey_st EVP_PKEY;

namespace qp::crypt {

// The key in the file, or null with the last error: 5 when the file may be
// read or written by group or others (or is not a regular file), 2 when
// missing, 13 when it holds no key. The bytes read are cleansed.
EVP_PKEY* ReadPrivateKeyFile(const std::string& path);

}  // namespace qp::crypt
