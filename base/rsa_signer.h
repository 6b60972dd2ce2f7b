// RsaSigner: one hashing or signing job on one thread. It makes a hash
// (MD5, SHA-1 or SHA-256) and an RSA PKCS #1 v1.5 signature with a
// certificate's private key or an RSA private key given as PEM text, and
// keeps the signature big-endian. Operations return 1 or 0; a failing step
// leaves its error number in LastError().
#pragma once

#include <memory>
#include <vector>

#include "platform/com/types.h"

namespace qp::crypt {
struct CertContext;
class Provider;
class Hash;
}  // namespace qp::crypt

constexpr DWORD CRYPT_E_UNEXPECTED_MSG_TYPE = 0x8009200A;

class RsaSigner {
 public:
  RsaSigner();
  ~RsaSigner();
  RsaSigner(const RsaSigner&) = delete;
  RsaSigner& operator=(const RsaSigner&) = delete;

  // A hash of exactly that id: SHA-256 in the AES provider, others in the
  // default provider.
  BOOL CreateHash(DWORD algId);
  // Keeps a duplicate of the context of its own; the caller keeps its
  // reference. Always 1.
  BOOL SetCertificate(qp::crypt::CertContext* certificate);
  // The certificate's private key signs; a SHA-1 hash for CALG_SHA1 or 0,
  // else SHA-256 (the key then moves into the AES provider, which a key
  // that may not be exported refuses). 87 without a certificate.
  BOOL UseCertificateKey(DWORD algId);
  // An RSA private key as PEM or bare base64 DER text signs; the hash as
  // in UseCertificateKey. CRYPT_E_UNEXPECTED_MSG_TYPE for a text without a
  // private key.
  BOOL ImportPemPrivateKey(const char* keyText, DWORD algId);
  // Length 0: data is a NUL-terminated text (null hashes nothing).
  BOOL HashData(const BYTE* data, DWORD length);
  // Copies the value (at most 64 bytes) into buffer, then drops the hash
  // and the provider.
  BOOL GetHashValue(BYTE* buffer);
  BOOL SignHash();
  // *length: in the buffer's size, out always the signature's length.
  // Copies and gives 1 only with a signature and a buffer large enough.
  BOOL GetSignature(BYTE* buffer, DWORD* length);
  void ReleaseCertificate();
  void Reset();

  DWORD LastError() const { return lastError_; }
  DWORD KeySpec() const { return keySpec_; }

 private:
  BOOL Failed();
  BOOL FailWith(DWORD code);
  BOOL AcquireProvider(const char* name, DWORD type);
  BOOL MakeHash(DWORD algId);
  BOOL MoveKeyToAesProvider(DWORD keySpec);

  DWORD lastError_ = 0;
  DWORD keySpec_;
  std::vector<BYTE> signature_;
  qp::crypt::CertContext* certificate_ = nullptr;
  std::unique_ptr<qp::crypt::Provider> provider_;
  std::unique_ptr<qp::crypt::Hash> hash_;
};
