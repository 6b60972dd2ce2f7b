/*
 * Wipes memory through OPENSSL_cleanse; null or zero size does nothing.
 */
#include "platform/crypt/secure_zero.h"

#include <openssl/crypto.h>

namespace qp::crypt {

void SecureZero(void* data, size_t size) {
  if (data && size) OPENSSL_cleanse(data, size);
}

}  // namespace qp::crypt
