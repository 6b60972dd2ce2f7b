/*
 * Hashes data and signs the hash with an RSA private key held in a provider context. Three ways
 * lead to a ready hash: CreateHash for plain hashing, UseCertificateKey after SetCertificate, and
 * ImportPemPrivateKey from key text; they set up provider_ first and end in MakeHash. HashData
 * then feeds hash_, and either GetHashValue takes the digest and drops the provider, or SignHash
 * fills signature_ for GetSignature. Most failures pass through Failed or FailWith, which keep the
 * error code in lastError_.
 */
#include "base/rsa_signer.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/data_allocator.h"
#include "base/hashing.h"
#include "base/key_import.h"
#include "platform/crypt/cert_context.h"
#include "platform/crypt/hash.h"
#include "platform/crypt/key_container.h"
#include "platform/crypt/rsa_key.h"
#include "platform/crypt/secure_zero.h"
#include "platform/sys/lasterror.h"

namespace qc = qp::crypt;

namespace {


DWORD SigningHashFor(DWORD algId) {
  return algId == qc::CALG_SHA1 || algId == 0 ? qc::CALG_SHA1 : qc::CALG_SHA_256;
}

// The blob carries the private key: cleansed before the allocator frees it.
class BlobBuffer {
 public:
  ~BlobBuffer() {
    if (blob_.GetLength()) qc::SecureZero(blob_.GetBuffer(), blob_.GetLength());
  }
  Data::Allocator& get() { return blob_; }

 private:
  Data::Allocator blob_;
};

struct CertificateKey {
  qc::RsaKey key;
  DWORD keySpec = 0;
  bool exportable = false;
  DWORD providerType = 0;  // of the key-provider property, 0 when unknown
};

// The certificate's private key, which must match its public key.
bool GetCertificateKey(qc::CertContext* certificate, CertificateKey* out) {
  DWORD keySpec = 0;
  bool exportable = false;
  qc::RsaKey key = qc::CertAcquireMatchingKey(certificate, &keySpec, &exportable);
  if (!key) return false;
  qc::KeyProvInfo info;
  out->key = std::move(key);
  out->keySpec = keySpec;
  out->exportable = exportable;
  out->providerType = qc::CertGetKeyProvInfo(certificate, &info) ? info.provType : 0;
  return true;
}

}  // namespace

RsaSigner::RsaSigner() : keySpec_(qc::AT_SIGNATURE) {}

RsaSigner::~RsaSigner() { Reset(); }

BOOL RsaSigner::Failed() {
  lastError_ = qp::sys::GetLastError();
  return FALSE;
}

BOOL RsaSigner::FailWith(DWORD code) {
  lastError_ = code;
  qp::sys::SetLastError(code);
  return FALSE;
}

BOOL RsaSigner::AcquireProvider(const char* name, DWORD type) {
  provider_.reset();
  provider_ = qc::Provider::Acquire(nullptr, name, type, qc::CRYPT_VERIFYCONTEXT);
  if (!provider_) {
    provider_ = qc::Provider::Acquire(nullptr, name, type,
                                         qc::CRYPT_VERIFYCONTEXT | qc::CRYPT_NEWKEYSET);
  }
  return provider_ ? TRUE : Failed();
}

BOOL RsaSigner::MakeHash(DWORD algId) {
  hash_.reset();
  if (!provider_) return FailWith(qc::NTE_BAD_KEYSET);
  hash_ = provider_->CreateHash(algId);
  return hash_ ? TRUE : Failed();
}

BOOL RsaSigner::CreateHash(DWORD algId) {
  const bool aes = algId == qc::CALG_SHA_256;
  if (!AcquireProvider(aes ? qc::kAesProviderName : nullptr,
                       aes ? qc::PROV_RSA_AES : qc::PROV_RSA_FULL)) {
    return FALSE;
  }
  return MakeHash(algId);
}

BOOL RsaSigner::SetCertificate(qc::CertContext* certificate) {
  ReleaseCertificate();
  certificate_ = qc::CertDuplicate(certificate);
  return TRUE;
}

void RsaSigner::ReleaseCertificate() {
  qc::CertFree(certificate_);
  certificate_ = nullptr;
}

// The key travels as a private-key blob, exported from the current provider and imported into a
// new AES one. If the first size query fails, provider_ stays as it was; a failure after that
// leaves it null.
BOOL RsaSigner::MoveKeyToAesProvider(DWORD keySpec) {
  DWORD size = 0;
  if (!provider_->ExportPrivateKeyBlob(keySpec, nullptr, &size)) return Failed();
  std::vector<BYTE> blob(size + 1);
  const bool exported = provider_->ExportPrivateKeyBlob(keySpec, blob.data(), &size);
  // Keeps the old provider alive until the return, since AcquireProvider resets provider_.
  std::unique_ptr<qc::Provider> own = std::move(provider_);
  bool ok = exported && AcquireProvider(AesProviderName(), qc::PROV_RSA_AES) &&
            provider_->ImportPrivateKeyBlob(blob.data(), size, 0);
  // Recorded before the cleanup below runs, so that lastError_ holds the code of the step that
  // failed.
  if (!ok) Failed();
  qc::SecureZero(blob.data(), blob.size());
  if (!ok) provider_.reset();
  return ok ? TRUE : FALSE;
}

// Needs SetCertificate first. The key is loaded into a provider of type PROV_RSA_AES if the
// certificate's key property names that type, otherwise PROV_RSA_FULL; for CALG_SHA_256 it is then
// moved on to the AES provider. keySpec_ changes only when all of that has worked.
BOOL RsaSigner::UseCertificateKey(DWORD algId) {
  if (!certificate_) return FailWith(ERROR_INVALID_PARAMETER);
  provider_.reset();
  CertificateKey key;
  if (!GetCertificateKey(certificate_, &key)) return Failed();
  const DWORD type = key.providerType == qc::PROV_RSA_AES ? qc::PROV_RSA_AES
                                                             : qc::PROV_RSA_FULL;
  provider_ = qc::Provider::Acquire(nullptr, nullptr, type, qc::CRYPT_VERIFYCONTEXT);
  const bool held = provider_ && provider_->ImportKey(key.key, key.keySpec, key.exportable);
  if (!held) {
    provider_.reset();
    return Failed();
  }
  if (algId == qc::CALG_SHA_256 && !MoveKeyToAesProvider(key.keySpec)) return FALSE;
  keySpec_ = key.keySpec;
  return MakeHash(SigningHashFor(algId));
}

BOOL RsaSigner::ImportPemPrivateKey(const char* keyText, DWORD algId) {
  if (!AcquireProvider(AesProviderName(), qc::PROV_RSA_AES)) return FALSE;
  RsaKeyComponents* parts = ImportPemRsaKey(keyText);
  // Public keys parse successfully too, so hasPrivate must be tested; in both cases the caller
  // sees this error code instead of the parser's own.
  if (!parts || !parts->hasPrivate) {
    DeleteRsaKeyComponents(&parts);
    return FailWith(CRYPT_E_UNEXPECTED_MSG_TYPE);
  }
  BlobBuffer blob;
  const bool built = BuildPrivateKeyBlob(*parts, blob.get());
  DeleteRsaKeyComponents(&parts);
  if (!built || !provider_->ImportPrivateKeyBlob(reinterpret_cast<BYTE*>(blob.get().GetBuffer()),
                                                 blob.get().GetLength(),
                                                 qc::CRYPT_EXPORTABLE)) {
    return Failed();
  }
  // Only a first guess: SignHash switches to the other key type if this one is refused.
  keySpec_ = qc::AT_SIGNATURE;
  return MakeHash(SigningHashFor(algId));
}

BOOL RsaSigner::HashData(const BYTE* data, DWORD length) {
  if (!hash_) return FailWith(qc::NTE_BAD_HASH);
  // Length 0 means zero-terminated text, so an empty buffer must still hold a zero byte; null with
  // length 0 counts as no data.
  const size_t count = length ? length : (data ? std::strlen(reinterpret_cast<const char*>(data)) : 0);
  return hash_->Update(data, count) ? TRUE : Failed();
}

// The buffer must have room for qc::kMaxHashSize bytes, as the caller passes no size. This ends
// the hash: further HashData calls fail until a new one is set up.
BOOL RsaSigner::GetHashValue(BYTE* buffer) {
  if (!hash_) return FailWith(qc::NTE_BAD_HASH);
  DWORD size = qc::kMaxHashSize;
  const bool ok = buffer && hash_->GetValue(buffer, &size);
  if (!buffer) qp::sys::SetLastError(ERROR_INVALID_PARAMETER);
  hash_.reset();
  provider_.reset();
  return ok ? TRUE : Failed();
}

BOOL RsaSigner::SignHash() {
  // Cleared first, so a failed attempt does not leave an earlier signature for GetSignature.
  signature_.clear();
  if (!provider_ || !hash_) return FailWith(qc::NTE_BAD_HASH);
  DWORD size = 0;
  // A null buffer asks only for the size. The key type that works stays in keySpec_ for later
  // calls.
  if (!provider_->SignHash(*hash_, keySpec_, nullptr, &size)) {
    // A key imported from a blob is an exchange key; the other key type is tried.
    keySpec_ = keySpec_ == qc::AT_KEYEXCHANGE ? qc::AT_SIGNATURE : qc::AT_KEYEXCHANGE;
    if (!provider_->SignHash(*hash_, keySpec_, nullptr, &size)) return Failed();
  }
  std::vector<BYTE> signature(size + 1);
  if (!provider_->SignHash(*hash_, keySpec_, signature.data(), &size)) return Failed();
  signature.resize(size);
  std::reverse(signature.begin(), signature.end());
  signature_ = std::move(signature);
  return TRUE;
}

// The needed size is written to *length even when the result is FALSE, so a call with a null
// buffer serves as a size query. lastError_ is not touched.
BOOL RsaSigner::GetSignature(BYTE* buffer, DWORD* length) {
  if (!length) return FALSE;
  const DWORD size = *length;
  *length = static_cast<DWORD>(signature_.size());
  if (signature_.empty() || !buffer || size < signature_.size()) return FALSE;
  std::memcpy(buffer, signature_.data(), signature_.size());
  return TRUE;
}

// keySpec_ and lastError_ keep their values.
void RsaSigner::Reset() {
  hash_.reset();
  ReleaseCertificate();
  provider_.reset();
  signature_.clear();
}
