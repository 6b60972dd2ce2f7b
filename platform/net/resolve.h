// Name resolution for stream sockets.
#pragma once

#include <sys/socket.h>

#include <vector>

#include "platform/core/win_types.h"

namespace qp::net {

// One resolved address of a host.
struct Address {
  int family = 0;
  int type = 0;
  int protocol = 0;
  sockaddr_storage storage{};
  socklen_t length = 0;
};

// The addresses of host (a name or a literal) for stream sockets on port,
// in the resolver's order. False with the error set when there are none.
bool Resolve(const char* host, int port, std::vector<Address>* addresses);

}  // namespace qp::net
