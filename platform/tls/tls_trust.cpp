// System bundle + the Root stores of both locations. The bundle is read from OpenSSL's compiled-in
// locations directly, so no environment variable can change what is trusted.
#include "platform/tls/tls_trust.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include "platform/crypt/cert_native.h"
#include "platform/crypt/cert_store.h"
#include "platform/crypt/crypt_context.h"
#include "platform/sys/lasterror.h"

namespace qp::tls {
namespace {

void AddSystemBundle(X509_STORE* store, OSSL_LIB_CTX* libctx) {
  // Either may be absent on a given system; what exists is used.
  X509_STORE_load_file_ex(store, X509_get_default_cert_file(), libctx, nullptr);
  X509_STORE_load_path(store, X509_get_default_cert_dir());
}

void AddRootStore(X509_STORE* store, DWORD location) {
  crypt::StoreRef root(crypt::CertOpenSystemStore(
      location | crypt::CERT_STORE_OPEN_EXISTING_FLAG | crypt::CERT_STORE_READONLY_FLAG, u"Root"));
  if (!root) return;
  size_t count = crypt::CertStoreCount(root.Get());
  for (size_t i = 0; i < count; ++i) {
    crypt::CertContext* cert = crypt::CertStoreAt(root.Get(), i);
    if (!cert) continue;
    // The store keeps its own reference; a duplicate is not an error.
    X509_STORE_add_cert(store, crypt::CertX509(cert));
    crypt::CertFree(cert);
  }
}

}  // namespace

bool InstallTrust(SSL_CTX* ctx) {
  X509_STORE* store = SSL_CTX_get_cert_store(ctx);
  if (!store) return false;
  AddSystemBundle(store, crypt::LibraryContext());
  // The machine's roots count as the user's do, as on Windows.
  AddRootStore(store, crypt::CERT_SYSTEM_STORE_CURRENT_USER);
  AddRootStore(store, crypt::CERT_SYSTEM_STORE_LOCAL_MACHINE);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_purpose(ctx, X509_PURPOSE_SSL_SERVER);
  return true;
}

}  // namespace qp::tls
