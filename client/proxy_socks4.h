// SOCKS version 4: CONNECT to an IPv4 address with a user id.
#pragma once
#include "client/proxy_handshake.h"

namespace qp::client {

// The request lives in one 300-byte buffer: at most 291 bytes of user id.
constexpr size_t kSocks4MaxUserId = 291;

bool Socks4Connect(Transport& transport, ProxyReport& report, const ProxySettings& settings, const char* host,
                   int port);

}  // namespace qp::client
