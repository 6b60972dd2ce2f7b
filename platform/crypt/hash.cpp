/*
 * Computes message digests through OpenSSL, with algorithms fetched from the layer's own library
 * context. Create fetches the digest and starts a run, Update feeds it, and the first GetValue
 * that has room for the result ends it through Finish. The result is kept in value_, so later
 * reads copy it without touching OpenSSL again.
 */
#include "platform/crypt/hash.h"

#include <openssl/evp.h>

#include <cstring>

#include "platform/crypt/crypt_context.h"
#include "platform/crypt/hash_native.h"

namespace qp::crypt {
namespace {

const char* DigestName(ALG_ID alg) {
  switch (alg) {
    case CALG_MD5: return "MD5";
    case CALG_SHA1: return "SHA1";
    case CALG_SHA_256: return "SHA256";
    default: return nullptr;
  }
}

}  // namespace

EVP_MD* FetchDigest(ALG_ID alg) {
  const char* name = DigestName(alg);
  if (!name) {
    Fail(NTE_BAD_ALGID);
    return nullptr;
  }
  OSSL_LIB_CTX* ctx = LibraryContext();
  if (!ctx) return nullptr;
  OsslErrorScope scope;
  EVP_MD* md = EVP_MD_fetch(ctx, name, nullptr);
  if (!md) Fail(NTE_BAD_ALGID);
  return md;
}

Hash::~Hash() { Free(); }

void Hash::Free() {
  EVP_MD_CTX_free(Native(ctx_));
  EVP_MD_free(Native(md_));
  ctx_ = nullptr;
  md_ = nullptr;
  alg_ = 0;
  size_ = 0;
  finished_ = false;
  std::memset(value_, 0, sizeof value_);
}

// Frees the old run first, so a failed Create leaves an empty hash, not the previous one. The
// members are set once both OpenSSL objects are ready.
bool Hash::Create(ALG_ID alg) {
  Free();
  EVP_MD* md = FetchDigest(alg);
  if (!md) return false;
  OsslErrorScope scope;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (!ctx || EVP_DigestInit_ex2(ctx, md, nullptr) != 1) {
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(md);
    return Fail(NTE_FAIL);
  }
  md_ = Opaque(md);
  ctx_ = Opaque(ctx);
  alg_ = alg;
  size_ = static_cast<DWORD>(EVP_MD_get_size(md));
  return true;
}

bool Hash::Update(const void* data, size_t count) {
  if (!ctx_ || finished_) return Fail(NTE_BAD_HASH_STATE);
  if (count == 0) return true;
  if (!data) return Fail(NTE_BAD_DATA);
  OsslErrorScope scope;
  if (EVP_DigestUpdate(Native(ctx_), data, count) != 1) return Fail(NTE_FAIL);
  return true;
}

// OpenSSL can finalise a run just once; finished_ makes repeated calls succeed from the stored
// value.
bool Hash::Finish() {
  if (finished_) return true;
  OsslErrorScope scope;
  unsigned int n = 0;
  if (EVP_DigestFinal_ex(Native(ctx_), value_, &n) != 1 || n != size_) return Fail(NTE_FAIL);
  finished_ = true;
  return true;
}

// Asking for the size, or passing too small a buffer, does not end the hash, so Update still works
// afterwards. SHA-1 with *size 16 gives ERROR_MORE_DATA and *size 20.
bool Hash::GetValue(BYTE* value, DWORD* size) {
  if (!ctx_) return Fail(NTE_BAD_HASH);
  if (!size) return Fail(NTE_BAD_LEN);
  if (!value) {
    *size = size_;
    return true;
  }
  if (*size < size_) {
    *size = size_;
    return Fail(ERROR_MORE_DATA);
  }
  if (!Finish()) return false;
  std::memcpy(value, value_, size_);
  *size = size_;
  return true;
}

bool Digest(ALG_ID alg, const void* data, size_t count, BYTE* out, DWORD* size) {
  Hash hash;
  DWORD n = kMaxHashSize;
  if (!hash.Create(alg) || !hash.Update(data, count) || !hash.GetValue(out, &n)) return false;
  if (size) *size = n;
  return true;
}

}  // namespace qp::crypt
