// Signature checks of signed cryptographic messages.
#include <openssl/cms.h>
#include <openssl/x509.h>

#include "platform/crypt/cms_internal.h"
#include "platform/crypt/cms_message.h"
#include "platform/crypt/crypt_context.h"
#include "platform/sys/lasterror.h"

namespace qp::crypt {

namespace {

CertContext* ContextOfX509(X509* x) {
  unsigned char* der = nullptr;
  const int n = x ? i2d_X509(x, &der) : 0;
  CertContext* ctx = n > 0 ? CertCreateFromDer(der, static_cast<size_t>(n)) : nullptr;
  OPENSSL_free(der);
  return ctx;
}

}  // namespace

// The chain is judged separately (ValidateSignerChain), so that a broken
// signature and an untrusted signer keep their own statuses.
bool CmsMessage::Verify(const BYTE* detached, size_t detachedSize, std::vector<BYTE>* content,
                        CertRef* signer) const {
  OsslErrorScope scope;
  if (content) content->clear();
  if (!cms_ || OBJ_obj2nid(CMS_get0_type(Native(cms_))) != NID_pkcs7_signed) return Fail(CRYPT_E_UNEXPECTED_MSG_TYPE);
  BioRef data;
  if (detached) {
    data.reset(BIO_new_mem_buf(detached, static_cast<int>(detachedSize)));
    if (!data) return Fail(NTE_NO_MEMORY);
  } else if (CMS_is_detached(Native(cms_))) {
    return Fail(NTE_BAD_SIGNATURE);
  }
  BioRef out(BIO_new(BIO_s_mem()));
  if (!out) return Fail(NTE_NO_MEMORY);
  // Binary: the signed bytes are taken exactly as they are.
  const unsigned flags = CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY;
  if (CMS_verify(Native(cms_), nullptr, nullptr, data.get(), out.get(), flags) != 1) return Fail(NTE_BAD_SIGNATURE);
  STACK_OF(X509)* signers = CMS_get0_signers(Native(cms_));
  X509* first = sk_X509_num(signers) > 0 ? sk_X509_value(signers, 0) : nullptr;
  sk_X509_free(signers);
  CertRef ctx(ContextOfX509(first));
  if (!ctx) return Fail(NTE_BAD_SIGNATURE);
  if (content && !detached) AppendBio(out.get(), content);
  if (signer) *signer = std::move(ctx);
  return true;
}

}  // namespace qp::crypt
