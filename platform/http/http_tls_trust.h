// The mail client's TLS trust for libcurl's TLS context, which libcurl hands
// over untyped: the TLS layer's own header names OpenSSL types, and those
// stay below this layer.
#pragma once

namespace qp::http {

// Fills the context's store with the system bundle and the Root store and
// turns on the server checks; false when the store cannot be filled.
bool InstallTlsTrust(void* sslContext);

}  // namespace qp::http
