/*
 * Turns RSA private key bytes into an OpenSSL key, and a key back into unencrypted PKCS #8 DER.
 * Decoding hands the bytes to OpenSSL's decoder with a callback that refuses passwords, then
 * checks that the result carries a private exponent before the caller gets it.
 */
#include "platform/crypt/pem_decode.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/decoder.h>
#include <openssl/encoder.h>
#include <openssl/evp.h>

#include <memory>

#include "platform/core/win_errors.h"
#include "platform/crypt/crypt_context.h"

namespace qp::crypt {
namespace {


// Refuses every password request, so an encrypted key simply fails.
int NoPassphrase(char*, size_t, size_t*, const OSSL_PARAM[], void*) { return 0; }

bool HasPrivatePart(EVP_PKEY* key) {
  BIGNUM* d = nullptr;
  const bool has = EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_D, &d) == 1;
  // The exponent is fetched as a copy just for this test, so the copy is wiped as it is freed; a
  // null d is accepted.
  BN_clear_free(d);
  return has;
}

}  // namespace

EVP_PKEY* DecodeRsaPrivateKey(const BYTE* data, size_t length) {
  if (!data || length == 0) {
    Fail(ERROR_INVALID_DATA);
    return nullptr;
  }
  OSSL_LIB_CTX* lib = LibraryContext();
  if (!lib) return nullptr;
  OsslErrorScope scope;
  EVP_PKEY* key = nullptr;
  // The null input type and structure let the decoder find out by itself whether it has PEM or
  // DER, PKCS #1 or PKCS #8.
  std::unique_ptr<OSSL_DECODER_CTX, decltype(&OSSL_DECODER_CTX_free)> ctx(
      OSSL_DECODER_CTX_new_for_pkey(&key, nullptr, nullptr, "RSA", EVP_PKEY_KEYPAIR, lib, nullptr),
      OSSL_DECODER_CTX_free);
  const unsigned char* p = data;
  size_t left = length;
  if (!ctx || OSSL_DECODER_CTX_set_passphrase_cb(ctx.get(), NoPassphrase, nullptr) != 1 ||
      OSSL_DECODER_from_data(ctx.get(), &p, &left) != 1 || !key || !HasPrivatePart(key)) {
    // A key may exist already when a later test fails, so it is freed here; null does no harm.
    EVP_PKEY_free(key);
    Fail(ERROR_INVALID_DATA);
    return nullptr;
  }
  return key;
}

bool EncodePrivateKeyInfo(EVP_PKEY* key, std::vector<BYTE>* der) {
  if (!key || !der) return Fail(NTE_BAD_KEY);
  OsslErrorScope scope;
  std::unique_ptr<OSSL_ENCODER_CTX, decltype(&OSSL_ENCODER_CTX_free)> ctx(
      OSSL_ENCODER_CTX_new_for_pkey(key, EVP_PKEY_KEYPAIR, "DER", "PrivateKeyInfo", nullptr),
      OSSL_ENCODER_CTX_free);
  unsigned char* out = nullptr;
  size_t length = 0;
  if (!ctx || OSSL_ENCODER_to_data(ctx.get(), &out, &length) != 1) return Fail(NTE_BAD_KEY);
  der->assign(out, out + length);
  // The encoder's buffer holds the private key in clear, so it is wiped before it is freed.
  OPENSSL_clear_free(out, length);
  return true;
}

}  // namespace qp::crypt
