// The Winsock error numbers the socket layer and its users store.
#pragma once

#include "platform/core/win_errors.h"

namespace qp::net {

using ::WSAEINTR;
using ::WSAEWOULDBLOCK;
using ::WSAEINPROGRESS;
using ::WSAEMSGSIZE;
using ::WSAECONNRESET;
using ::WSAENOTCONN;
using ::WSAETIMEDOUT;
using ::WSAECONNREFUSED;
using ::WSAHOST_NOT_FOUND;
using ::WSATRY_AGAIN;
using ::WSANO_RECOVERY;
using ::WSANO_DATA;

}  // namespace qp::net
