// The client as the transport's host, and the transport steps that keep
// the client's error record: every failure below the client is stored with
// SetNativeError before the step returns false.
#include "base/format_string.h"
#include "client/command_tag.h"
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

bool CMailClient::ReadReply(const char* tag, Reply* reply) {
  m_TimedOut = false;
  if (m_Reader.ReadReply(IsPop3(), tag, reply)) return true;
  SetNativeError(qp::sys::GetLastError());
  return false;
}

bool CMailClient::ReadReplyOrContinuation(const char* tag, Reply* reply) {
  m_TimedOut = false;
  if (m_Reader.ReadReplyOrContinuation(IsPop3(), tag, reply)) return true;
  SetNativeError(qp::sys::GetLastError());
  return false;
}

bool CMailClient::RefuseReply(const Reply& reply) {
  SetServerRefusal(reply.status.c_str(), "Mail Server: " + reply.text);
  return false;
}

std::string CMailClient::NextTag() { return qp::client::ImapTagText(qp::client::NextImapTag(m_ImapTag)); }
