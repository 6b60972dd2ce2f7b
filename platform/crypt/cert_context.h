// Certificate contexts: one parsed X.509 certificate with an atomic
// reference count and its properties (the link to its private key).
// Failures return null/false and leave the reason in the thread's
// last-error value (qp::sys::GetLastError).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/win_types.h"
#include "platform/crypt/crypt_status.h"
#include "platform/crypt/hash.h"
#include "platform/crypt/key_container.h"
#include "platform/crypt/rsa_key.h"

namespace qp::crypt {

// Error numbers of the certificate layer (the provider ones are in
// crypt_context.h).
constexpr DWORD CRYPT_E_NOT_FOUND = 0x80092004;
constexpr DWORD CRYPT_E_ASN1_BADTAG = 0x8009310B;  // bytes that are no certificate

// Thumbprints take CALG_SHA1 or CALG_SHA_256 (hash.h); key-provider
// properties use the key-set flags and key specs of key_container.h.

// The key-provider property: where a certificate's private key lives.
constexpr DWORD CRYPT_USER_KEYSET = 0x1000;

struct KeyProvInfo {
  std::u16string containerName;
  std::u16string providerName;
  DWORD provType = 0;
  DWORD flags = 0;  // CRYPT_MACHINE_KEYSET for the machine key set
  DWORD keySpec = AT_KEYEXCHANGE;
};

struct CertContext;  // opaque; shared by every duplicate

// A new context (one reference) from DER bytes. Bad bytes: null, 0x8009310B.
CertContext* CertCreateFromDer(const BYTE* der, size_t size);
// One more reference to the same context; null gives null.
CertContext* CertDuplicate(CertContext* ctx);
// Drops one reference; the last one frees the context. Null is ignored.
void CertFree(CertContext* ctx);

// The opaque id of a live context (never an address): stable for its life,
// never reused. CertFromId gives a new reference to the live context with
// that id, or null with 87 (ERROR_INVALID_PARAMETER) for any other number.
uint64_t CertId(const CertContext* ctx);
CertContext* CertFromId(uint64_t id);

// The encoded certificate (owned by the context); the parsed form is in
// cert_native.h.
const std::vector<BYTE>& CertDer(const CertContext* ctx);

// The subject and issuer as the platform's X.500 text ("CN=a, O=b, C=c":
// most-significant RDN last) and the issuer name's DER.
std::u16string CertSubjectText(const CertContext* ctx);
std::u16string CertIssuerText(const CertContext* ctx);
std::vector<BYTE> CertIssuerDer(const CertContext* ctx);
// Serial number bytes, least significant first (the platform's form).
std::vector<BYTE> CertSerialLittleEndian(const CertContext* ctx);
// Thumbprint over the DER: CALG_SHA1 (20 bytes) or CALG_SHA_256 (32).
// Other ids: false, 0x80090008 (bad algorithm).
bool CertThumbprint(const CertContext* ctx, DWORD algId, std::vector<BYTE>* out);
// True when both contexts hold the same encoded certificate.
bool CertSameCertificate(const CertContext* a, const CertContext* b);

// The private-key link, shared by every duplicate of the context, in the
// order it is looked up:
// - a key set in memory (CertSetPrivateKey, cert_native.h);
// - a PKCS #8 key file placed in a store by an administrator, read on use
//   and refused (5) unless owner-only;
// - the key container that the key-provider property names (key_container.h).
void CertSetPrivateKeyFile(CertContext* ctx, const std::string& path);
// The key-provider property; false, CRYPT_E_NOT_FOUND when not set.
bool CertGetKeyProvInfo(const CertContext* ctx, KeyProvInfo* out);
void CertSetKeyProvInfo(CertContext* ctx, const KeyProvInfo& info);
// The private key, its key type and whether it may be exported, checked
// against the certificate's public key: NTE_BAD_PUBLIC_KEY when the two
// differ. No key: empty, NTE_BAD_KEYSET (or the error of the key file or
// container).
RsaKey CertAcquireMatchingKey(CertContext* ctx, DWORD* keySpec, bool* exportable);
// Deletes the key container that the key-provider property names, in the
// machine key set or the user's; false with the provider's error.
bool CertDeleteKeyContainer(const CertContext* ctx, bool machineKeySet);

// Owns one reference.
class CertRef {
 public:
  CertRef() = default;
  explicit CertRef(CertContext* ctx) : ctx_(ctx) {}
  ~CertRef() { CertFree(ctx_); }
  CertRef(CertRef&& o) noexcept : ctx_(o.Release()) {}
  CertRef& operator=(CertRef&& o) noexcept {
    if (this != &o) Reset(o.Release());
    return *this;
  }
  CertRef(const CertRef&) = delete;
  CertRef& operator=(const CertRef&) = delete;
  CertContext* Get() const { return ctx_; }
  CertContext* Release() {
    CertContext* c = ctx_;
    ctx_ = nullptr;
    return c;
  }
  void Reset(CertContext* ctx = nullptr) {
    CertFree(ctx_);
    ctx_ = ctx;
  }
  explicit operator bool() const { return ctx_ != nullptr; }

 private:
  CertContext* ctx_ = nullptr;
};

}  // namespace qp::crypt
