// Recipients named for a certificate search: a stand-in certificate for an
// issuer and serial number (signed with a fresh Ed25519 key so that it
// parses as any certificate), and the personal store's certificate for a
// subject key id.
#include <openssl/asn1.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>

#include "platform/crypt/cert_native.h"
#include "platform/crypt/cert_store.h"
#include "platform/crypt/cms_message.h"
#include "platform/crypt/crypt_context.h"

namespace qp::crypt {

namespace {

// Inverse of SerialLittleEndian: rebuilds the DER INTEGER, so the bytes 34 12 become 02 02 12 34.
// The size limit keeps the length in its single-byte form; a longer or empty serial gives null.
ASN1_INTEGER* SerialFromLittleEndian(const std::vector<BYTE>& serial) {
  if (serial.empty() || serial.size() > 126) return nullptr;
  std::vector<unsigned char> der = {0x02, static_cast<unsigned char>(serial.size())};
  der.insert(der.end(), serial.rbegin(), serial.rend());
  const unsigned char* p = der.data();
  return d2i_ASN1_INTEGER(nullptr, &p, static_cast<long>(der.size()));
}

}  // namespace

// The pieces are created without early exits and tested together, so one cleanup path frees them
// all; the OpenSSL free functions accept null.
CertContext* CmsRecipientStandIn(const CmsRecipient& recipient) {
  OsslErrorScope scope;
  OSSL_LIB_CTX* lib = LibraryContext();
  if (!lib) return nullptr;
  const unsigned char* p = recipient.issuerDer.data();
  X509_NAME* issuer = recipient.issuerDer.empty()
                          ? nullptr
                          : d2i_X509_NAME(nullptr, &p, static_cast<long>(recipient.issuerDer.size()));
  ASN1_INTEGER* serial = SerialFromLittleEndian(recipient.serialLittleEndian);
  EVP_PKEY* key = EVP_PKEY_Q_keygen(lib, nullptr, "ED25519");
  X509* x = X509_new_ex(lib, nullptr);
  CertContext* ctx = nullptr;
  // The issuer doubles as the subject, and the validity spans 60 seconds from now. The setters
  // copy the serial and name and take their own key reference, so the originals are still freed
  // below. Ed25519 takes no separate digest, hence the null in X509_sign.
  if (issuer && serial && key && x && X509_set_version(x, X509_VERSION_3) && X509_set_serialNumber(x, serial) &&
      X509_set_issuer_name(x, issuer) && X509_set_subject_name(x, issuer) &&
      X509_gmtime_adj(X509_getm_notBefore(x), 0) && X509_gmtime_adj(X509_getm_notAfter(x), 60) &&
      X509_set_pubkey(x, key) && X509_sign(x, key, nullptr) > 0) {
    unsigned char* der = nullptr;
    const int n = i2d_X509(x, &der);
    if (n > 0) ctx = CertCreateFromDer(der, static_cast<size_t>(n));
    OPENSSL_free(der);
  }
  X509_free(x);
  EVP_PKEY_free(key);
  ASN1_INTEGER_free(serial);
  X509_NAME_free(issuer);
  if (!ctx) Fail(CRYPT_E_NO_DECRYPT_CERT);
  return ctx;
}

CertContext* CmsFindByKeyId(const std::vector<BYTE>& keyId) {
  StoreRef my(CertOpenSystemStore(CERT_SYSTEM_STORE_CURRENT_USER | CERT_STORE_OPEN_EXISTING_FLAG |
                                      CERT_STORE_READONLY_FLAG,
                                  u"my"));
  // A store that did not open skips the loop and ends in the same error as no match.
  for (size_t i = 0; my && i < CertStoreCount(my.Get()); ++i) {
    CertRef c(CertStoreAt(my.Get(), i));
    // Certificates without a subject key id give null and are passed over; lengths are compared
    // first so that std::equal does not read past id->data.
    const ASN1_OCTET_STRING* id = c ? X509_get0_subject_key_id(CertX509(c.Get())) : nullptr;
    if (id && static_cast<size_t>(id->length) == keyId.size() &&
        std::equal(keyId.begin(), keyId.end(), id->data))
      return c.Release();
  }
  Fail(CRYPT_E_NO_DECRYPT_CERT);
  return nullptr;
}

}  // namespace qp::crypt
