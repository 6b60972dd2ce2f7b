/*
 * Checks the key and the digest, then signs in the layer's own context with PKCS #1 v1.5 padding.
 * The caller's vector is written only on success.
 */
#include "platform/crypt/rsa_sign.h"

#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <memory>

#include "platform/crypt/crypt_context.h"

namespace qp::crypt {

bool RsaSignDigest(EVP_PKEY* key, const EVP_MD* md, const BYTE* digest, size_t length,
                   std::vector<BYTE>* signature) {
  if (!key || !EVP_PKEY_is_a(key, "RSA")) return Fail(NTE_BAD_KEY);
  // The length must be exactly the digest size of md, 32 bytes for SHA-256 for example.
  if (!md || !digest || !signature || length != static_cast<size_t>(EVP_MD_get_size(md))) {
    return Fail(NTE_BAD_HASH);
  }
  OSSL_LIB_CTX* lib = LibraryContext();
  if (!lib) return false;
  OsslErrorScope scope;
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
      EVP_PKEY_CTX_new_from_pkey(lib, key, nullptr), EVP_PKEY_CTX_free);
  if (!ctx || EVP_PKEY_sign_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
      EVP_PKEY_CTX_set_signature_md(ctx.get(), md) != 1) {
    return Fail(NTE_BAD_KEY);
  }
  size_t size = 0;
  // The first call has no buffer and only asks for the room needed, 256 bytes for a 2048-bit key;
  // the second signs and sets the length really written.
  if (EVP_PKEY_sign(ctx.get(), nullptr, &size, digest, length) != 1) return Fail(NTE_BAD_KEY);
  std::vector<BYTE> out(size);
  if (EVP_PKEY_sign(ctx.get(), out.data(), &size, digest, length) != 1) return Fail(NTE_FAIL);
  out.resize(size);
  *signature = std::move(out);
  return true;
}

}  // namespace qp::crypt
