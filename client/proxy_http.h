// HTTP proxies: CONNECT with Basic or NTLM proxy authentication, and the
// bounded reader of the proxy's replies.
#pragma once
#include <string>
#include "client/proxy_handshake.h"

namespace qp::client {

// A reply body larger than this (from a hostile or broken proxy) is not
// read: the handshake fails with 10040 instead of draining it.
constexpr size_t kMaxProxyReplyBody = 1024 * 1024;

bool HttpProxyConnect(Transport& transport, ProxyReport& report, const ProxySettings& settings, const char* host,
                      int port);

// One response: *head is the text before its blank line, *status its code
// (500 until read). The head is bounded by the transport's peek window
// (10040 past it); with readBody a Content-Length body is received and
// dropped.
bool ReadHttpProxyReply(Transport& transport, ProxyReport& report, int* status, std::string* head, bool readBody);

}  // namespace qp::client
