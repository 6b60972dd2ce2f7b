// The choice of the back end: the one place where a protocol number meets
// the back end that serves it. A new protocol's back end is added here.
#include "client/mail_client.h"

qp::client::MailBackEnd& CMailClient::BackEndFor(LONG protocol) {
  switch (protocol) {
    case kProtocolPop3: return m_Pop3;
    case kProtocolEws: return m_Ews;
    case kProtocolWebDav: return m_WebDav;
    case kProtocolGraph: return m_Graph;
    default: return m_Imap4;
  }
}

qp::client::MailBackEnd& CMailClient::BackEnd() {
  // Read for each operation, so a host's change of the copy's Protocol
  // through CurrentMailServer is followed.
  LONG protocol = -1;
  if (m_Server) m_Server->get_Protocol(&protocol);
  return BackEndFor(protocol);
}
