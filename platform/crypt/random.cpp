/*
 * Fills a buffer from the generator of the layer's own OpenSSL context; a zero count succeeds even
 * with a null buffer.
 */
#include "platform/crypt/random.h"

#include <openssl/rand.h>

#include "platform/crypt/crypt_context.h"

namespace qp::crypt {

bool RandomBytes(void* out, size_t count) {
  if (count == 0) return true;
  if (!out) return Fail(NTE_BAD_DATA);
  OSSL_LIB_CTX* ctx = LibraryContext();
  if (!ctx) return false;
  OsslErrorScope scope;
  if (RAND_bytes_ex(ctx, static_cast<unsigned char*>(out), count, 0) != 1) return Fail(NTE_FAIL);
  return true;
}

}  // namespace qp::crypt
