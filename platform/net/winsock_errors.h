// The Winsock error numbers the socket layer and its users store.
#pragma once

#include "platform/com/types.h"

namespace qp::net {

constexpr DWORD WSAEINTR = 10004;
constexpr DWORD WSAEWOULDBLOCK = 10035;
constexpr DWORD WSAEINPROGRESS = 10036;
constexpr DWORD WSAEMSGSIZE = 10040;
constexpr DWORD WSAECONNRESET = 10054;
constexpr DWORD WSAENOTCONN = 10057;
constexpr DWORD WSAETIMEDOUT = 10060;
constexpr DWORD WSAECONNREFUSED = 10061;
constexpr DWORD WSAHOST_NOT_FOUND = 11001;
constexpr DWORD WSATRY_AGAIN = 11002;
constexpr DWORD WSANO_RECOVERY = 11003;
constexpr DWORD WSANO_DATA = 11004;

}  // namespace qp::net
