// The client as the transport's host, and the transport steps that keep
// the client's error record: every failure below the client is stored with
// SetNativeError before the step returns false.
#include "base/format_string.h"
#include "client/mail_client.h"
#include "platform/sys/lasterror.h"

using qp::client::Reply;

bool CMailClient::StreamPieceSentCancelled(LONG bytes) {
  m_StreamSent += bytes;
  return SendingDataStreamCancelled(m_StreamSent, m_StreamTotal);
}

void CMailClient::SetProxyRefusal(const std::string& code, DWORD nativeCode, const std::string& description) {
  if (nativeCode) m_NativeErrorCode = nativeCode;
  SetServerRefusal(code.c_str(), description);
}

bool CMailClient::SocketConnect(const char* host, int port) {
  Close();
  if (m_Transport.SocketConnect(host, port)) return true;
  SetNativeError(qp::sys::GetLastError());
  return false;
}

bool CMailClient::SendData(const std::string& line, const char* masked) {
  if (m_Transport.SendData(line.data(), line.size(), masked)) return true;
  SetNativeError(qp::sys::GetLastError());
  return false;
}

bool CMailClient::SendCommand(const std::string& line, const char* masked) {
  // A host may log PreviousCommand; a credential line is kept masked there
  // as in the transcript.
  SetPreviousCommand(masked ? masked : line);
  return SendData(line, masked);
}

void CMailClient::SetSendingDataStream(bool on, LONG total) {
  if (on) {
    m_StreamSent = 0;
    m_StreamTotal = total;
  }
  m_SendingDataStream = on;
}

bool CMailClient::ReadReply(bool pop3, const char* tag, Reply* reply) {
  m_TimedOut = false;
  if (m_Reader.ReadReply(pop3, tag, reply)) return true;
  SetNativeError(qp::sys::GetLastError());
  return false;
}

bool CMailClient::ReadReplyOrContinuation(bool pop3, const char* tag, Reply* reply) {
  m_TimedOut = false;
  if (m_Reader.ReadReplyOrContinuation(pop3, tag, reply)) return true;
  SetNativeError(qp::sys::GetLastError());
  return false;
}
