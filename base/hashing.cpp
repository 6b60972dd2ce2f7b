/*
 * Computes MD5, SHA-1 and HMAC-MD5 digests through the platform's crypt layer and hands them out
 * as raw bytes or hexadecimal digits. The two hash functions acquire a provider of their own for
 * each call, chain the steps so that the first failure returns FALSE, and write to out only at the
 * end. The version test works on fixed constants, so it does not ask the running system.
 */
#include "base/hashing.h"

#include <cstring>

#include "platform/crypt/hmac.h"
#include "platform/crypt/key_container.h"

namespace {

constexpr WORD kPlatformMajor = 10;
constexpr WORD kPlatformMinor = 0;
constexpr WORD kPlatformServicePack = 0;

// The default provider, acquired as every user of it does.
std::unique_ptr<qp::crypt::Provider> DefaultProvider() {
  using namespace qp::crypt;
  auto provider = Provider::Acquire(nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT);
  if (!provider) {
    // The second attempt asks for a new key container in case the first failed for lack of one; a
    // null result becomes FALSE in the callers.
    provider = Provider::Acquire(nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT | CRYPT_NEWKEYSET);
  }
  return provider;
}

}  // namespace

BOOL HashHex(const char* text, BOOL md5, char* out) {
  using namespace qp::crypt;
  auto provider = DefaultProvider();
  // Declared after provider, so the hash is destroyed before the provider that created it.
  std::unique_ptr<Hash> hash = provider ? provider->CreateHash(md5 ? CALG_MD5 : CALG_SHA1) : nullptr;
  BYTE value[kMaxHashSize];
  DWORD size = sizeof value;
  if (!hash || !hash->Update(text, text ? std::strlen(text) : 0) || !hash->GetValue(value, &size)) {
    return FALSE;
  }
  BytesToHex(value, static_cast<int>(size), out);
  return TRUE;
}

BOOL Md5OfTwoBuffers(const BYTE* first, DWORD firstLength, const BYTE* second, LONG secondLength,
                     BYTE* out) {
  using namespace qp::crypt;
  auto provider = DefaultProvider();
  std::unique_ptr<Hash> hash = provider ? provider->CreateHash(CALG_MD5) : nullptr;
  BYTE value[kMaxHashSize];
  DWORD size = sizeof value;
  // A LONG can be negative, so its sign is tested before the cast to size_t could make a huge
  // length of it.
  if (!hash || !out || !hash->Update(first, firstLength) ||
      (secondLength > 0 && !hash->Update(second, static_cast<size_t>(secondLength))) ||
      !hash->GetValue(value, &size)) {
    return FALSE;
  }
  std::memcpy(out, value, 16);
  return TRUE;
}

BOOL HmacMd5(const BYTE* message, DWORD length, const char* key, BYTE* out) {
  const size_t keyLength = key ? std::strlen(key) : 0;
  return qp::crypt::HmacMd5(key, keyLength, message, length, out) ? TRUE : FALSE;
}

std::string BytesToHex(const BYTE* bytes, int count, char* out) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  if (bytes && count > 0) {
    text.reserve(static_cast<size_t>(count) * 2);
    for (int i = 0; i < count; ++i) {
      text += kDigits[bytes[i] >> 4];
      text += kDigits[bytes[i] & 15];
    }
  }
  if (out) std::memcpy(out, text.c_str(), text.size() + 1);
  return text;
}

bool IsWindowsVersionOrGreater(WORD major, WORD minor, WORD servicePackMajor) {
  // A differing major decides alone: for 5.2 SP2, 10 > 5 gives true and the lower minor 0 is not
  // looked at.
  if (kPlatformMajor != major) return kPlatformMajor > major;
  if (kPlatformMinor != minor) return kPlatformMinor > minor;
  return kPlatformServicePack >= servicePackMajor;
}

const char* AesProviderName() {
  return IsWindowsVersionOrGreater(5, 2, 2) ? qp::crypt::kAesProviderName
                                            : qp::crypt::kAesPrototypeProviderName;
}
