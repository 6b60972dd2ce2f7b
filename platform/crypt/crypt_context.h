// The crypto layer's own OpenSSL library context. Inside the layer only
// (and platform/tls): no header an upper folder includes names OpenSSL.
#pragma once

#include <openssl/types.h>

#include "platform/crypt/crypt_status.h"

namespace qp::crypt {

// Made once, on first use, with the default and legacy providers loaded
// into it; the process-wide OpenSSL state is never used. Null (last error
// NTE_PROVIDER_DLL_FAIL) when the default provider cannot be loaded.
OSSL_LIB_CTX* LibraryContext();

// Keeps the OpenSSL error entries a layer call leaves behind out of the
// thread's queue, so callers of OpenSSL elsewhere never see them.
class OsslErrorScope {
 public:
  OsslErrorScope();
  ~OsslErrorScope();
  OsslErrorScope(const OsslErrorScope&) = delete;
  OsslErrorScope& operator=(const OsslErrorScope&) = delete;
};

}  // namespace qp::crypt
