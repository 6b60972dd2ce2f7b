// The narrow view a protocol back end has of the client that runs it: the
// server settings, the transcript and the log, the events a host cancels
// through, the error record, the connection (transport, reply reader, TLS,
// proxy report) and the state kept between operations. CMailClient
// implements it; a back end never sees the client itself.
//
// Server() is the client's live copy of the settings: an operation reads
// what it needs once, at its start, so a host's change through
// CurrentMailServer applies to the next operation.
#pragma once

#include <mutex>
#include <string>

#include "QuillpostObj.h"
#include "client/proxy_handshake.h"
#include "client/reply_reader.h"
#include "client/session_state.h"
#include "client/tls_channel.h"
#include "client/transport.h"

namespace qp::client {

class BackEndSession {
 public:
  // ---- Settings ----
  virtual IMailServer* Server() = 0;
  // The name of the protocol whose back end the settings choose ("POP3").
  virtual const char* ProtocolName() = 0;
  virtual bool RemoveDoubleDot() = 0;
  virtual bool CRLFAfterAppendCommand() = 0;

  // ---- Error record (each entry is recorded in the transcript) ----
  virtual void SetNativeError(DWORD code, const char* label = nullptr) = 0;
  // A server refusal: the status word and the text ("Mail Server: ...").
  virtual void SetServerRefusal(const char* code, const std::string& text) = 0;
  // Any other entry: serverCode (null leaves the pending one) and
  // nativeCode (0 leaves it) with the text, recorded when record is set.
  virtual void SetError(const char* serverCode, DWORD nativeCode, const std::string& text, bool record) = 0;
  // A refused reply: its status word and "Mail Server: <reply>"; false.
  bool RefuseReply(const Reply& reply);

  // ---- Transcript ----
  virtual void RecordText(const char* text, size_t length, const char* masked = nullptr) = 0;
  void RecordText(const std::string& text) { RecordText(text.data(), text.size()); }

  // ---- Events: true when a handler cancelled (the step must stop) ----
  virtual bool ConnectedCancelled() = 0;
  virtual bool AuthorizedCancelled() = 0;
  virtual bool QuitCancelled() = 0;
  virtual bool ReceiveResponseCancelled(const void* bytes, LONG count, bool isDataStream) = 0;
  virtual bool ReceivingDataStreamCancelled(IDispatch* info, LONG received, LONG total) = 0;

  // ---- The connection; every failure is stored in the error record ----
  // Closes the client's connection and connects to host:port.
  virtual bool SocketConnect(const char* host, int port) = 0;
  // A whole command line, recorded (or its masked form in its place).
  virtual bool SendData(const std::string& line, const char* masked = nullptr) = 0;
  // Stores the line (or its masked form) as PreviousCommand, then SendData.
  virtual bool SendCommand(const std::string& line, const char* masked = nullptr) = 0;
  // One reply (POP3: one line; else up to the tag); see ReplyReader.
  virtual bool ReadReply(bool pop3, const char* tag, Reply* reply) = 0;
  virtual bool ReadReplyOrContinuation(bool pop3, const char* tag, Reply* reply) = 0;
  virtual ReplyReader& Reader() = 0;
  virtual Transport& Line() = 0;
  virtual TlsChannel& Tls() = 0;
  virtual ProxyReport& ProxyReporter() = 0;
  virtual void SetTlsActive(bool active) = 0;
  // The transport's mark of a wait that ran out of time.
  virtual void ClearTimedOut() = 0;
  virtual bool TimedOut() = 0;
  // Data-stream mode: chunks are neither recorded nor announced.
  virtual void SetReceivingDataStream(bool on) = 0;
  // Sending a data stream of total bytes (OnSendingDataStream counts them).
  virtual void SetSendingDataStream(bool on, LONG total) = 0;

  // ---- State kept between operations ----
  virtual SessionState& State() = 0;

  // ---- The new-mail wait ----
  // Guards the running wait's stop and renewing flags.
  virtual std::mutex& WaitLock() = 0;
  // Milliseconds of silence after which a server-side wait is renewed.
  virtual int WaitRenewalMillis() = 0;
  // Starts the wait's worker thread; 0, or the errno of the failure.
  virtual int StartWaitWorker() = 0;

 protected:
  ~BackEndSession() = default;
};

}  // namespace qp::client
