#include "client/quit_logout.h"

#include "client/mail_client.h"
#include "client/message_ops.h"

namespace qp::client {
namespace {

bool IsOk(const std::string& status) {
  return status.size() == 2 && (status[0] | 0x20) == 'o' && (status[1] | 0x20) == 'k';
}

// A cancel in OnQuit fails the method although the server has ended.
bool Agreed(CMailClient& client) { return !client.QuitCancelled(); }

bool ImapLogout(CMailClient& client) {
  std::string tag = client.NextTag();
  if (!client.SendCommand(tag + " LOGOUT\r\n")) return false;
  Reply reply;
  if (!client.ReadReply(tag.c_str(), &reply)) return false;
  if (!IsOk(reply.status)) return client.RefuseReply(reply);
  return Agreed(client);
}

}  // namespace

bool QuitImpl(CMailClient& client) {
  switch (client.Protocol()) {
    case kProtocolEws:
    case kProtocolWebDav:
    case kProtocolGraph:
      return Agreed(client);
    case kProtocolPop3: {
      if (!client.SendCommand("QUIT\r\n")) return false;
      Reply reply;
      if (!client.ReadReply(nullptr, &reply)) return false;
      if (reply.status.empty() || reply.status[0] != '+') return client.RefuseReply(reply);
      return Agreed(client);
    }
    default:
      if ((!client.m_MailInfoList.empty() || client.m_FolderSelected) && !ImapExpunge(client)) return false;
      return ImapLogout(client);
  }
}

bool LogoutImpl(CMailClient& client) {
  LONG protocol = client.Protocol();
  if (protocol == kProtocolPop3) {
    client.SetServerRefusal("-ERR", "Mail Server: -ERR POP3 protocol doesn't support the operation(Logout)!\r\n");
    return false;
  }
  client.m_MailListValid = false;
  if (protocol == kProtocolEws || protocol == kProtocolWebDav || protocol == kProtocolGraph) return true;
  return ImapLogout(client);
}

}  // namespace qp::client
