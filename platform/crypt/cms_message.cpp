// Decoding, recipients and decryption of cryptographic messages.
#include "platform/crypt/cms_message.h"

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/x509.h>

#include "platform/crypt/cert_native.h"
#include "platform/crypt/cms_internal.h"
#include "platform/crypt/crypt_context.h"
#include "platform/sys/lasterror.h"

namespace qp::crypt {

CmsMessage::~CmsMessage() { CMS_ContentInfo_free(Native(cms_)); }

// The old message is freed first, so after a failed decode the object is empty instead of still
// answering for the earlier message.
bool CmsMessage::Decode(const BYTE* der, size_t size) {
  OsslErrorScope scope;
  CMS_ContentInfo_free(Native(cms_));
  cms_ = nullptr;
  OSSL_LIB_CTX* lib = LibraryContext();
  if (!lib) return false;
  if (!der || size == 0) return Fail(CRYPT_E_ASN1_BADTAG);
  // A structure made in the library context first, so that d2i fills it
  // there rather than in the process-wide one.
  CMS_ContentInfo* cms = CMS_ContentInfo_new_ex(lib, nullptr);
  BioRef bio(BIO_new_mem_buf(der, static_cast<int>(size)));
  if (!cms || !bio || !d2i_CMS_bio(bio.get(), &cms)) {
    CMS_ContentInfo_free(cms);
    return Fail(CRYPT_E_ASN1_BADTAG);
  }
  cms_ = Opaque(cms);
  return true;
}

// Recipients and Decrypt use this as their guard, so with nothing decoded they report 0x8009200A,
// as for a wrong type.
bool CmsMessage::IsEnveloped() const {
  if (!cms_) return false;
  const int nid = OBJ_obj2nid(CMS_get0_type(Native(cms_)));
  return nid == NID_pkcs7_enveloped || nid == NID_id_smime_ct_authEnvelopedData;
}

// Other recipient kinds are skipped, so an index in out need not equal the index in the message,
// and success can come with an empty list.
bool CmsMessage::Recipients(std::vector<CmsRecipient>* out) const {
  OsslErrorScope scope;
  out->clear();
  if (!IsEnveloped()) return Fail(CRYPT_E_UNEXPECTED_MSG_TYPE);
  STACK_OF(CMS_RecipientInfo)* infos = CMS_get0_RecipientInfos(Native(cms_));
  for (int i = 0; i < sk_CMS_RecipientInfo_num(infos); ++i) {
    CMS_RecipientInfo* ri = sk_CMS_RecipientInfo_value(infos, i);
    if (CMS_RecipientInfo_type(ri) != CMS_RECIPINFO_TRANS) continue;
    ASN1_OCTET_STRING* keyId = nullptr;
    X509_NAME* issuer = nullptr;
    ASN1_INTEGER* serial = nullptr;
    if (!CMS_RecipientInfo_ktri_get0_signer_id(ri, &keyId, &issuer, &serial)) continue;
    CmsRecipient r;
    // The ids point into the message, so they are copied. A recipient is named by key id or by
    // issuer and serial; the fields of the other form stay empty.
    if (keyId) {
      r.keyId.assign(keyId->data, keyId->data + keyId->length);
    } else {
      const unsigned char* der = nullptr;
      size_t len = 0;
      if (issuer && X509_NAME_get0_der(issuer, &der, &len)) r.issuerDer.assign(der, der + len);
      r.serialLittleEndian = SerialLittleEndian(serial);
    }
    out->push_back(std::move(r));
  }
  return true;
}

bool CmsMessage::Decrypt(CertContext* cert, std::vector<BYTE>* plain) const {
  OsslErrorScope scope;
  plain->clear();
  if (!IsEnveloped()) return Fail(CRYPT_E_UNEXPECTED_MSG_TYPE);
  DWORD keySpec = 0;
  bool exportable = false;
  EVP_PKEY* key = CertAcquirePrivateKey(cert, &keySpec, &exportable);
  // The error set while looking for the key is left as it is.
  if (!key) return false;
  BioRef out(BIO_new(BIO_s_mem()));
  // The plain bytes go to a local BIO and reach the caller's vector once CMS_decrypt has
  // succeeded, so partial output of a failed decryption is dropped.
  const bool ok = out && CMS_decrypt(Native(cms_), key, CertX509(cert), nullptr, out.get(), CMS_BINARY) == 1;
  EVP_PKEY_free(key);
  if (!ok) return Fail(NTE_BAD_DATA);
  AppendBio(out.get(), plain);
  return true;
}

}  // namespace qp::crypt
