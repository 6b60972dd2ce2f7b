// The signer's chain of a signed message against the platform trust: the
// system CA bundle, the Root stores of the user and the machine, and the
// certificates the message carries as intermediates.
#include <openssl/cms.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <memory>

#include "platform/crypt/cert_native.h"
#include "platform/crypt/cert_store.h"
#include "platform/crypt/cms_internal.h"
#include "platform/crypt/cms_message.h"
#include "platform/crypt/crypt_context.h"

namespace qp::crypt {

namespace {

struct StoreFree {
  void operator()(X509_STORE* s) const { X509_STORE_free(s); }
};
struct StoreCtxFree {
  void operator()(X509_STORE_CTX* c) const { X509_STORE_CTX_free(c); }
};
// CMS_get1_certs returns a new reference to each certificate, so the stack and its elements are
// both released.
struct CertsFree {
  void operator()(STACK_OF(X509)* s) const { sk_X509_pop_free(s, X509_free); }
};

// Opened read-only and existing-only, so a validation creates no Root store; one that cannot be
// opened just adds no anchors.
void AddRootStore(X509_STORE* trust, DWORD location) {
  StoreRef root(CertOpenSystemStore(location | CERT_STORE_OPEN_EXISTING_FLAG | CERT_STORE_READONLY_FLAG, u"Root"));
  if (!root) return;
  for (size_t i = 0; i < CertStoreCount(root.Get()); ++i) {
    CertRef c(CertStoreAt(root.Get(), i));
    // The trust store takes its own reference, so c may drop its one at the end of the pass.
    if (c) X509_STORE_add_cert(trust, CertX509(c.Get()));
  }
}

// Folds OpenSSL's many verify errors into three statuses: an expired certificate gives 0x800B0101,
// an unlisted self-signed one 0x800B0109, and a missing issuer falls to the default, 0x800B010A.
DWORD ChainStatus(int error) {
  switch (error) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return CERT_E_EXPIRED;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
      return CERT_E_UNTRUSTEDROOT;
    default:
      return CERT_E_CHAINING;
  }
}

}  // namespace

bool CmsMessage::ValidateSignerChain(CertContext* signer) const {
  OsslErrorScope scope;
  OSSL_LIB_CTX* lib = LibraryContext();
  if (!lib) return false;
  if (!cms_ || !signer) return Fail(CERT_E_CHAINING);
  std::unique_ptr<X509_STORE, StoreFree> trust(X509_STORE_new());
  if (!trust) return Fail(NTE_NO_MEMORY);
  X509_STORE_set_default_paths_ex(trust.get(), lib, nullptr);
  AddRootStore(trust.get(), CERT_SYSTEM_STORE_CURRENT_USER);
  AddRootStore(trust.get(), CERT_SYSTEM_STORE_LOCAL_MACHINE);
  // Passed to the verification as untrusted: these can fill gaps between signer and root but
  // cannot anchor the chain.
  std::unique_ptr<STACK_OF(X509), CertsFree> carried(CMS_get1_certs(Native(cms_)));
  // Declared after trust and carried, which it points to without owning, so it is destroyed before
  // them.
  std::unique_ptr<X509_STORE_CTX, StoreCtxFree> ctx(X509_STORE_CTX_new_ex(lib, nullptr));
  if (!ctx || !X509_STORE_CTX_init(ctx.get(), trust.get(), CertX509(signer), carried.get()))
    return Fail(NTE_NO_MEMORY);
  X509_STORE_CTX_set_purpose(ctx.get(), X509_PURPOSE_SMIME_SIGN);
  if (X509_verify_cert(ctx.get()) == 1) return true;
  return Fail(ChainStatus(X509_STORE_CTX_get_error(ctx.get())));
}

}  // namespace qp::crypt
