/*
 * Computes HMAC-MD5 in one call with OpenSSL's MAC interface, taken from the layer's own library
 * context. The result goes to a local buffer first and reaches out after the last step has
 * succeeded. The unique_ptrs free the MAC objects on every return.
 */
#include "platform/crypt/hmac.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <cstring>
#include <memory>

#include "platform/crypt/crypt_context.h"

namespace qp::crypt {

bool HmacMd5(const void* key, size_t keyLength, const void* message, size_t length, BYTE* out) {
  // A null key or message is accepted when its length is 0.
  if (!out || (keyLength && !key) || (length && !message)) return Fail(NTE_BAD_DATA);
  OSSL_LIB_CTX* ctx = LibraryContext();
  if (!ctx) return false;
  // Declared before the OpenSSL objects, so it is destroyed after them and also drops errors
  // raised while they are freed.
  OsslErrorScope scope;
  std::unique_ptr<EVP_MAC, decltype(&EVP_MAC_free)> mac(EVP_MAC_fetch(ctx, "HMAC", nullptr),
                                                        EVP_MAC_free);
  if (!mac) return Fail(NTE_BAD_ALGID);
  std::unique_ptr<EVP_MAC_CTX, decltype(&EVP_MAC_CTX_free)> run(EVP_MAC_CTX_new(mac.get()),
                                                                EVP_MAC_CTX_free);
  char digest[] = "MD5";
  // Length 0 makes OpenSSL measure the string itself; digest must outlive the init call.
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0), OSSL_PARAM_END};
  // An empty key is a valid HMAC key; OpenSSL wants a non-null pointer for it.
  static const BYTE kNoKey = 0;
  const BYTE* keyBytes = keyLength ? static_cast<const BYTE*>(key) : &kNoKey;
  BYTE value[EVP_MAX_MD_SIZE];
  size_t n = 0;
  if (!run || EVP_MAC_init(run.get(), keyBytes, keyLength, params) != 1 ||
      (length && EVP_MAC_update(run.get(), static_cast<const BYTE*>(message), length) != 1) ||
      EVP_MAC_final(run.get(), value, &n, sizeof value) != 1 || n != 16) {
    return Fail(NTE_FAIL);
  }
  std::memcpy(out, value, 16);
  OPENSSL_cleanse(value, sizeof value);
  return true;
}

}  // namespace qp::crypt
