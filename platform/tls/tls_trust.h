// The trust of every TLS connection: the system CA bundle plus the
// certificates of the platform's Root stores, current user and local
// machine.
#pragma once

typedef struct ssl_ctx_st SSL_CTX;

namespace qp::tls {

// Loads the system bundle and both Root stores into the context's store and
// turns on chain and purpose checks for a server. A missing Root store is
// no failure (nothing added); false only when the store cannot be filled.
bool InstallTrust(SSL_CTX* ctx);

}  // namespace qp::tls
