#include "platform/crypt/crypt_context.h"

#include <openssl/err.h>
#include <openssl/provider.h>

#include "platform/sys/lasterror.h"

namespace qp::crypt {
namespace {

// Lives until the module that holds this layer is unloaded; freed then so
// that loading and unloading the component leaves nothing behind.
class Context {
 public:
  Context() {
    OsslErrorScope scope;
    ctx_ = OSSL_LIB_CTX_new();
    if (!ctx_) return;
    default_ = OSSL_PROVIDER_load(ctx_, "default");
    // PFX files with the older ciphers need it; everything else works without.
    legacy_ = OSSL_PROVIDER_load(ctx_, "legacy");
  }
  ~Context() {
    if (legacy_) OSSL_PROVIDER_unload(legacy_);
    if (default_) OSSL_PROVIDER_unload(default_);
    if (ctx_) OSSL_LIB_CTX_free(ctx_);
  }
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
  OSSL_LIB_CTX* get() const { return default_ ? ctx_ : nullptr; }

 private:
  OSSL_LIB_CTX* ctx_ = nullptr;
  OSSL_PROVIDER* default_ = nullptr;
  OSSL_PROVIDER* legacy_ = nullptr;
};

}  // namespace

OSSL_LIB_CTX* LibraryContext() {
  static const Context context;  // thread-safe one-time initialisation
  OSSL_LIB_CTX* ctx = context.get();
  if (!ctx) sys::SetLastError(NTE_PROVIDER_DLL_FAIL);
  return ctx;
}

bool Fail(DWORD code) {
  sys::SetLastError(code);
  return false;
}

OsslErrorScope::OsslErrorScope() { ERR_set_mark(); }
OsslErrorScope::~OsslErrorScope() { ERR_pop_to_mark(); }

}  // namespace qp::crypt
