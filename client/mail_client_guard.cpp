// The checks every connection operation runs before its work.
#include "client/mail_client.h"

namespace {

constexpr DWORD kNotConnected = 10057;
constexpr DWORD kBadArgument = 87;

}  // namespace

LONG CMailClient::Protocol() const {
  LONG protocol = -1;
  if (m_Server) m_Server->get_Protocol(&protocol);
  return protocol;
}

bool CMailClient::ConnectedGuard() {
  if (m_Server && m_Connected && (Protocol() >= kProtocolEws || m_Transport.IsOpen() || m_Socket >= 0))
    return true;
  SetNativeError(kNotConnected);
  return false;
}

bool CMailClient::HasArgument(const void* argument, const char* label) {
  if (argument) return true;
  SetNativeError(kBadArgument, label);
  return false;
}
