// Message digests (MD5, SHA-1, SHA-256) by CryptoAPI algorithm id.
#pragma once

#include <cstddef>

#include "platform/crypt/crypt_status.h"

namespace qp::crypt {

constexpr ALG_ID CALG_MD5 = 0x8003;
constexpr ALG_ID CALG_SHA1 = 0x8004;
constexpr ALG_ID CALG_SHA_256 = 0x800C;
constexpr DWORD kMaxHashSize = 64;

struct DigestMethod;   // opaque: the digest as the layer fetched it
struct DigestContext;  // opaque: one running digest

// One running hash. Reading the value ends it: later data is refused
// (NTE_BAD_HASH_STATE) and later reads give the same value.
class Hash {
 public:
  Hash() = default;
  ~Hash();
  Hash(const Hash&) = delete;
  Hash& operator=(const Hash&) = delete;

  // Starts over with the algorithm. NTE_BAD_ALGID for an unknown id.
  bool Create(ALG_ID alg);
  bool Update(const void* data, size_t count);
  // Null value: *size becomes the value's size. Otherwise *size is the
  // buffer's size; too small gives ERROR_MORE_DATA with *size set.
  bool GetValue(BYTE* value, DWORD* size);

  ALG_ID Algorithm() const { return alg_; }
  DWORD Size() const { return size_; }
  // The digest as fetched, for signing; null before Create.
  const DigestMethod* Md() const { return md_; }

 private:
  bool Finish();
  void Free();

  DigestMethod* md_ = nullptr;
  DigestContext* ctx_ = nullptr;
  ALG_ID alg_ = 0;
  DWORD size_ = 0;
  bool finished_ = false;
  BYTE value_[kMaxHashSize] = {};
};

// One-shot digest into out (at least kMaxHashSize bytes); *size its length.
bool Digest(ALG_ID alg, const void* data, size_t count, BYTE* out, DWORD* size);

}  // namespace qp::crypt
