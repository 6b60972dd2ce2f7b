// Cryptographic messages (PKCS #7 and CMS, DER) over OpenSSL CMS in the
// layer's own library context: enveloped data decrypted with a recipient's
// private key, signed data verified (opaque or detached) and its signer's
// chain validated against the platform trust. Failures return false/null
// and leave the reason in the thread's last-error value.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/crypt/cert_context.h"

namespace qp::crypt {

struct CmsContent;  // opaque: the decoded message (cms_internal.h)

constexpr DWORD NTE_BAD_SIGNATURE = 0x80090006;
constexpr DWORD CRYPT_E_UNEXPECTED_MSG_TYPE = 0x8009200A;
constexpr DWORD CRYPT_E_NO_DECRYPT_CERT = 0x8009200C;
constexpr DWORD CERT_E_EXPIRED = 0x800B0101;
constexpr DWORD CERT_E_UNTRUSTEDROOT = 0x800B0109;
constexpr DWORD CERT_E_CHAINING = 0x800B010A;

// Who an enveloped message is addressed to: issuer and serial (the
// platform's forms, as cert_context.h gives them) or a subject key id.
struct CmsRecipient {
  std::vector<BYTE> issuerDer;
  std::vector<BYTE> serialLittleEndian;
  std::vector<BYTE> keyId;
};

class CmsMessage {
 public:
  CmsMessage() = default;
  ~CmsMessage();
  CmsMessage(const CmsMessage&) = delete;
  CmsMessage& operator=(const CmsMessage&) = delete;

  // Bad bytes: false, 0x8009310B.
  bool Decode(const BYTE* der, size_t size);
  // Enveloped or authenticated-enveloped data.
  bool IsEnveloped() const;
  // Key-transport recipients in message order; false, 0x8009200A when the
  // message is not enveloped.
  bool Recipients(std::vector<CmsRecipient>* out) const;
  // Decrypts for the certificate's private key; the plain bytes grow as
  // needed. No key: the key's error; wrong key or broken data: NTE_BAD_DATA.
  bool Decrypt(CertContext* cert, std::vector<BYTE>* plain) const;
  // Checks signer 0 cryptographically: over detached bytes when given, else
  // over the inner content, which comes back in content. The signer's
  // certificate (from the message) comes back as a new context. A broken
  // signature or altered content: NTE_BAD_SIGNATURE.
  bool Verify(const BYTE* detached, size_t detachedSize, std::vector<BYTE>* content, CertRef* signer) const;
  // The signer's chain for S/MIME signing against the system CA bundle, the
  // Root stores and the message's own certificates: CERT_E_EXPIRED,
  // CERT_E_UNTRUSTEDROOT or CERT_E_CHAINING when it does not hold.
  bool ValidateSignerChain(CertContext* signer) const;

 private:
  CmsContent* cms_ = nullptr;
};

// A throw-away certificate that carries only a recipient's issuer and
// serial, so searches by issuer and serial can be asked with it.
CertContext* CmsRecipientStandIn(const CmsRecipient& recipient);

// The certificate of the user's personal store with this subject key id
// (a new reference); none: null, CRYPT_E_NO_DECRYPT_CERT.
CertContext* CmsFindByKeyId(const std::vector<BYTE>& keyId);

}  // namespace qp::crypt
