// The choice of the back end: the one place where a protocol number meets
// the back end that serves it. A new protocol's back end is added here.
#include "client/http_back_end_makers.h"
#include "client/mail_client.h"

qp::client::MailBackEnd& CMailClient::BackEndFor(LONG protocol) {
  switch (protocol) {
    case kProtocolPop3: return m_Pop3;
    case kProtocolEws: return HttpBackEnd(protocol, m_Ews);
    case kProtocolWebDav: return HttpBackEnd(protocol, m_WebDav);
    case kProtocolGraph: return HttpBackEnd(protocol, m_Graph);
    default: return m_Imap4;
  }
}

qp::client::MailBackEnd& CMailClient::HttpBackEnd(LONG protocol, qp::client::MailBackEnd& fallback) {
  std::unique_ptr<qp::client::MailBackEnd>& made = m_HttpBackEnds[protocol - kProtocolEws];
  if (!made) {
    if (qp::client::HttpBackEndMaker maker = qp::client::HttpBackEndMakerFor(protocol)) made = maker(*this);
  }
  return made ? *made : fallback;
}

qp::client::MailBackEnd& CMailClient::BackEnd() {
  // Read for each operation, so a host's change of the copy's Protocol
  // through CurrentMailServer is followed.
  LONG protocol = -1;
  if (m_Server) m_Server->get_Protocol(&protocol);
  return BackEndFor(protocol);
}

qp::client::EwsCategoryRequests& CMailClient::EwsRequests() {
  auto* requests = dynamic_cast<qp::client::EwsCategoryRequests*>(&HttpBackEnd(kProtocolEws, m_Ews));
  return requests ? *requests : m_Ews;
}
