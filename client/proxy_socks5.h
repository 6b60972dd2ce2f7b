// SOCKS version 5 (RFC 1928) with user name and password (RFC 1929).
#pragma once
#include "client/proxy_handshake.h"

namespace qp::client {

// The CONNECT request shares a 120-byte buffer with the replies.
constexpr size_t kSocks5MaxHostName = 113;
constexpr size_t kSocks5MaxCredential = 255;

bool Socks5Connect(Transport& transport, ProxyReport& report, const ProxySettings& settings, const char* host,
                   int port);

}  // namespace qp::client
