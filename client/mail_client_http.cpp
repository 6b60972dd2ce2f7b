// The client's side of the HTTP protocols' session: the kept request
// object, the transcript and the log written apart, and the flags an HTTP
// wait step reads.
#include "client/mail_client.h"

qp::frame::ComPtr<IServerXMLHTTPRequest2>& CMailClient::KeptRequest() { return m_XmlHttp; }

int64_t CMailClient::NowSeconds() { return m_Clock->NowMillis() / 1000; }

void CMailClient::AppendToConversation(const std::string& text) {
  std::lock_guard<std::mutex> hold(m_RecordLock);
  m_Conversation += text;
}

void CMailClient::AppendToLog(const std::string& text) { AppendToLogFile(text.data(), text.size()); }

std::string CMailClient::LastErrorDescription() {
  std::lock_guard<std::mutex> hold(m_RecordLock);
  return m_LastErrorDescription;
}

std::string CMailClient::ServerCode() {
  std::lock_guard<std::mutex> hold(m_RecordLock);
  return m_ServerCode;
}

void CMailClient::SetClockForTesting(qp::client::Clock* clock) {
  m_Clock = clock ? clock : &qp::client::SystemClock();
  // The stamp is compared with this clock from now on.
  m_XmlHttpStamp = NowSeconds();
}
