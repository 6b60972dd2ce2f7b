/*
 * Converts RSA private keys between the CryptoAPI blob layout and OpenSSL keys. Both directions
 * walk kFields in order, so that table alone fixes where each number lies; the public exponent is
 * the exception and sits in the header at offset 16. Reading checks the header and the exact size
 * before it touches the numbers, and writing builds the whole blob aside before it replaces the
 * caller's.
 */
#include "platform/crypt/key_blob.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <cstring>
#include <memory>

#include "platform/crypt/crypt_context.h"

namespace qp::crypt {
namespace {

constexpr BYTE kBlobVersion = 2;
constexpr char kMagic[4] = {'R', 'S', 'A', '2'};

// The blob's fields after the header, in their order: parameter name and
// whether the field is bitlen/8 (true) or bitlen/16 bytes long.
struct Field {
  const char* param;
  bool full;
};
constexpr Field kFields[] = {
    {OSSL_PKEY_PARAM_RSA_N, true},          {OSSL_PKEY_PARAM_RSA_FACTOR1, false},
    {OSSL_PKEY_PARAM_RSA_FACTOR2, false},   {OSSL_PKEY_PARAM_RSA_EXPONENT1, false},
    {OSSL_PKEY_PARAM_RSA_EXPONENT2, false}, {OSSL_PKEY_PARAM_RSA_COEFFICIENT1, false},
    {OSSL_PKEY_PARAM_RSA_D, true},
};

// Assembled byte by byte, so it works at any alignment and host byte order: 00 08 00 00 gives
// 0x800, 2048.
DWORD ReadDword(const BYTE* p) {
  return DWORD{p[0]} | DWORD{p[1]} << 8 | DWORD{p[2]} << 16 | DWORD{p[3]} << 24;
}

void WriteDword(BYTE* p, DWORD v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}

// Clears the number before freeing it, since most of the parts are secret.
struct BnFree {
  void operator()(BIGNUM* bn) const { BN_clear_free(bn); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

}  // namespace

// For 2048 bits: 20 + 256 * 2 + 128 * 5 = 1172 bytes. Widening to size_t before the arithmetic
// keeps a large bitlen from a blob from wrapping in 32 bits.
size_t PrivateKeyBlobSize(DWORD bitlen) {
  return kBlobHeaderSize + size_t{bitlen} / 8 * 2 + size_t{bitlen} / 16 * 5;
}

EVP_PKEY* PrivateKeyFromBlob(const BYTE* blob, size_t size, ALG_ID* keyAlg) {
  if (!blob || size < kBlobHeaderSize || blob[0] != PRIVATEKEYBLOB || blob[1] != kBlobVersion ||
      std::memcmp(blob + 8, kMagic, 4) != 0) {
    Fail(NTE_BAD_DATA);
    return nullptr;
  }
  const ALG_ID alg = ReadDword(blob + 4);
  if (alg != CALG_RSA_KEYX && alg != CALG_RSA_SIGN) {
    Fail(NTE_BAD_ALGID);
    return nullptr;
  }
  const DWORD bitlen = ReadDword(blob + 12);
  // A multiple of 16 makes both field lengths whole bytes. The exact size match is what keeps the
  // loop below inside the blob, as it does no bounds checks of its own.
  if (bitlen == 0 || bitlen % 16 != 0 || PrivateKeyBlobSize(bitlen) != size) {
    Fail(NTE_BAD_DATA);
    return nullptr;
  }
  OSSL_LIB_CTX* lib = LibraryContext();
  if (!lib) return nullptr;
  OsslErrorScope scope;
  std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)> build(OSSL_PARAM_BLD_new(),
                                                                        OSSL_PARAM_BLD_free);
  // The builder keeps pointers to the pushed numbers until OSSL_PARAM_BLD_to_param copies them, so
  // they must live at least that long. The extra last slot is for the public exponent.
  Bn parts[std::size(kFields) + 1];
  bool ok = build != nullptr;
  const BYTE* p = blob + kBlobHeaderSize;
  for (size_t i = 0; ok && i < std::size(kFields); ++i) {
    const size_t n = kFields[i].full ? bitlen / 8 : bitlen / 16;
    // Marked secure, so the parameter builder keeps the copies in a block
    // that is cleansed when it is freed.
    BIGNUM* bn = BN_secure_new();
    parts[i].reset(bn ? BN_lebin2bn(p, static_cast<int>(n), bn) : nullptr);
    ok = parts[i] && OSSL_PARAM_BLD_push_BN(build.get(), kFields[i].param, parts[i].get());
    p += n;
  }
  Bn& exponent = parts[std::size(kFields)];
  exponent.reset(BN_new());
  ok = ok && exponent && BN_set_word(exponent.get(), ReadDword(blob + 16)) &&
       OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_E, exponent.get());
  OSSL_PARAM* params = ok ? OSSL_PARAM_BLD_to_param(build.get()) : nullptr;
  EVP_PKEY* key = nullptr;
  EVP_PKEY_CTX* ctx = params ? EVP_PKEY_CTX_new_from_name(lib, "RSA", nullptr) : nullptr;
  // A failure in any step above arrives here as a null ctx, so one branch reports them all and the
  // frees below, which accept null, run on every path.
  if (!ctx || EVP_PKEY_fromdata_init(ctx) != 1 ||
      EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_KEYPAIR, params) != 1) {
    EVP_PKEY_free(key);
    key = nullptr;
    Fail(NTE_BAD_DATA);
  }
  EVP_PKEY_CTX_free(ctx);
  OSSL_PARAM_free(params);  // the secret parts sit in its secure block, cleared on free
  if (key && keyAlg) *keyAlg = alg;
  return key;
}

// A key without its private parts fails at the first parameter it lacks. The numbers fetched from
// OpenSSL are our own copies, cleared by Bn.
bool PrivateKeyToBlob(EVP_PKEY* key, ALG_ID keyAlg, std::vector<BYTE>* blob) {
  if (!key || !blob || !EVP_PKEY_is_a(key, "RSA")) return Fail(NTE_BAD_KEY);
  OsslErrorScope scope;
  Bn parts[std::size(kFields)];
  for (size_t i = 0; i < std::size(kFields); ++i) {
    BIGNUM* bn = nullptr;
    if (EVP_PKEY_get_bn_param(key, kFields[i].param, &bn) != 1) return Fail(NTE_BAD_KEY);
    parts[i].reset(bn);
  }
  BIGNUM* e = nullptr;
  if (EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_E, &e) != 1) return Fail(NTE_BAD_KEY);
  Bn exponent(e);
  // BN_get_word returns all ones for a value too big for a word, which the range check below then
  // refuses where words have 64 bits.
  const BN_ULONG pubexp = BN_get_word(exponent.get());
  // Rounded up to whole bytes: a 1023-bit modulus takes 128 bytes and is written as 1024. One of
  // 255 bytes gives 2040, not a multiple of 16, and is refused.
  const DWORD bitlen = static_cast<DWORD>(BN_num_bytes(parts[0].get())) * 8;
  if (bitlen == 0 || bitlen % 16 != 0 || pubexp > 0xFFFFFFFFu) return Fail(NTE_BAD_KEY);
  // Zero-filled, so header bytes 2 and 3, which are not set below, stay 0.
  std::vector<BYTE> out(PrivateKeyBlobSize(bitlen));
  out[0] = PRIVATEKEYBLOB;
  out[1] = kBlobVersion;
  WriteDword(&out[4], keyAlg);
  std::memcpy(&out[8], kMagic, 4);
  WriteDword(&out[12], bitlen);
  WriteDword(&out[16], static_cast<DWORD>(pubexp));
  BYTE* p = out.data() + kBlobHeaderSize;
  for (size_t i = 0; i < std::size(kFields); ++i) {
    const int n = static_cast<int>(kFields[i].full ? bitlen / 8 : bitlen / 16);
    // Pads with zeros up to n and fails if the number is longer, as with a prime of more than half
    // the modulus length.
    if (BN_bn2lebinpad(parts[i].get(), p, n) != n) {
      OPENSSL_cleanse(out.data(), out.size());
      return Fail(NTE_BAD_KEY);
    }
    p += n;
  }
  // Wiped first, because the assignment would release the old contents without clearing them.
  OPENSSL_cleanse(blob->data(), blob->size());
  *blob = std::move(out);
  return true;
}

}  // namespace qp::crypt
