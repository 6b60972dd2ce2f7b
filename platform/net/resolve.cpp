/*
 * Looks up a host with getaddrinfo and copies each usable result into an Address, so the system's
 * list can be freed before returning, while failures are translated to Winsock numbers in the
 * thread's last-error value.
 */
#include "platform/net/resolve.h"

#include <netdb.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/net/winsock_errors.h"
#include "platform/sys/lasterror.h"

namespace qp::net {
namespace {

DWORD ResolverError(int code) {
  switch (code) {
    case EAI_NONAME:
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
#endif
      return WSAHOST_NOT_FOUND;
#ifdef EAI_NODATA
    case EAI_NODATA:
      return WSANO_DATA;
#endif
    case EAI_AGAIN:
      return WSATRY_AGAIN;
    case EAI_MEMORY:
      return sys::ERROR_NOT_ENOUGH_MEMORY;
    // The real cause is in errno here, so nothing that could change it may run between getaddrinfo
    // and this call.
    case EAI_SYSTEM:
      return sys::ErrnoToWin32(errno);
    default:
      return WSANO_RECOVERY;
  }
}

}  // namespace

bool Resolve(const char* host, int port, std::vector<Address>* addresses) {
  addresses->clear();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type the resolver would list the same address once per type.
  hints.ai_socktype = SOCK_STREAM;
  std::string service = std::to_string(port);
  addrinfo* list = nullptr;
  int rc = getaddrinfo(host ? host : "", service.c_str(), &hints, &list);
  if (rc != 0) {
    sys::SetLastError(ResolverError(rc));
    return false;
  }
  for (addrinfo* it = list; it; it = it->ai_next) {
    // Guards the copy below. If every entry is skipped, the empty list is reported as host not
    // found.
    if (it->ai_addrlen > sizeof(sockaddr_storage)) continue;
    Address a;
    a.family = it->ai_family;
    a.type = it->ai_socktype;
    a.protocol = it->ai_protocol;
    std::memcpy(&a.storage, it->ai_addr, it->ai_addrlen);
    a.length = it->ai_addrlen;
    addresses->push_back(a);
  }
  freeaddrinfo(list);
  if (addresses->empty()) {
    sys::SetLastError(WSAHOST_NOT_FOUND);
    return false;
  }
  return true;
}

}  // namespace qp::net
