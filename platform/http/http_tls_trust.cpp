#include "platform/http/http_tls_trust.h"

struct ssl_ctx_st;

namespace qp::tls {
// Declared by the TLS layer for its context type; the same function.
bool InstallTrust(ssl_ctx_st* ctx);
}  // namespace qp::tls

namespace qp::http {

bool InstallTlsTrust(void* sslContext) { return qp::tls::InstallTrust(static_cast<ssl_ctx_st*>(sslContext)); }

}  // namespace qp::http
