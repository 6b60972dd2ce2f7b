// HMAC-MD5 (RFC 2104) for the CRAM-MD5 login.
#pragma once

#include <cstddef>

#include "platform/crypt/crypt_status.h"

namespace qp::crypt {

// out receives 16 bytes; false (out untouched) when any step fails.
bool HmacMd5(const void* key, size_t keyLength, const void* message, size_t length, BYTE* out);

}  // namespace qp::crypt
