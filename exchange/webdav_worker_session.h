// The session the new-mail wait's worker sends its WebDAV requests through:
// the client's own in every respect but two. Its requests live in a request
// object slot of their own, so the host's thread (which removes the
// subscription once the worker has ended) never touches an object the
// worker made; and the one-second steps of a request in flight end it once
// the wait's stop flag is set, so the host's join of the worker is prompt.
#pragma once

#include <atomic>

#include "client/http_session.h"

namespace qp::exchange {

// Wraps the client's session and passes calls on with their arguments unchanged, apart from the
// group marked as different. WebDavPollStep makes a new one for each poll. A virtual method added
// to HttpSession with a body of its own needs a forwarder here, or the worker would run that body
// on this object and not on the client.
class WebDavWorkerSession final : public client::HttpSession {
 public:
  // Both arguments are kept by reference, so the client session and the stop flag must outlive
  // this object.
  WebDavWorkerSession(client::HttpSession& client, const std::atomic<bool>& stop) : s_(client), stop_(stop) {}
  // Copying is ruled out so that one request slot belongs to one worker session.
  WebDavWorkerSession(const WebDavWorkerSession&) = delete;
  WebDavWorkerSession& operator=(const WebDavWorkerSession&) = delete;
  ~WebDavWorkerSession() = default;

  // ---- What differs ----
  frame::ComPtr<IServerXMLHTTPRequest2>& KeptRequest() override { return request_; }
  // Goes with the separate slot: a stamp written for the worker's request leaves the client's
  // stamp as it was.
  int64_t& KeptRequestStamp() override { return stamp_; }
  // The stop flag is read first, so once it is set the client's own test is not called. The flag
  // is atomic because another thread sets it while the worker reads it here.
  bool IdleCancelled() override { return stop_.load() || s_.IdleCancelled(); }

  // ---- The client's own ----
  IMailServer* Server() override { return s_.Server(); }
  const char* ProtocolName() override { return s_.ProtocolName(); }
  bool RemoveDoubleDot() override { return s_.RemoveDoubleDot(); }
  bool CRLFAfterAppendCommand() override { return s_.CRLFAfterAppendCommand(); }
  // Errors go to the client's record, so a poll that fails on the worker's thread is visible to
  // the host through the session it already uses.
  void SetNativeError(DWORD code, const char* label = nullptr) override { s_.SetNativeError(code, label); }
  void SetServerRefusal(const char* code, const std::string& text) override { s_.SetServerRefusal(code, text); }
  void SetError(const char* serverCode, DWORD nativeCode, const std::string& text, bool record) override {
    s_.SetError(serverCode, nativeCode, text, record);
  }
  using client::BackEndSession::RecordText;
  // Overriding this one overload would hide the base's others of the same name in this class; the
  // using-declaration above keeps them visible.
  void RecordText(const char* text, size_t length, const char* masked = nullptr) override {
    s_.RecordText(text, length, masked);
  }
  bool ConnectedCancelled() override { return s_.ConnectedCancelled(); }
  bool AuthorizedCancelled() override { return s_.AuthorizedCancelled(); }
  bool QuitCancelled() override { return s_.QuitCancelled(); }
  bool ReceiveResponseCancelled(const void* bytes, LONG count, bool isDataStream) override {
    return s_.ReceiveResponseCancelled(bytes, count, isDataStream);
  }
  bool ReceivingDataStreamCancelled(IDispatch* info, LONG received, LONG total) override {
    return s_.ReceivingDataStreamCancelled(info, received, total);
  }
  // This and the following line-level calls work on the client's existing connection, reader and
  // TLS channel; the wrapper opens none of its own.
  bool SocketConnect(const char* host, int port) override { return s_.SocketConnect(host, port); }
  bool SendData(const std::string& line, const char* masked = nullptr) override { return s_.SendData(line, masked); }
  bool SendCommand(const std::string& line, const char* masked = nullptr) override {
    return s_.SendCommand(line, masked);
  }
  bool ReadReply(bool pop3, const char* tag, client::Reply* reply) override { return s_.ReadReply(pop3, tag, reply); }
  bool ReadReplyOrContinuation(bool pop3, const char* tag, client::Reply* reply) override {
    return s_.ReadReplyOrContinuation(pop3, tag, reply);
  }
  client::ReplyReader& Reader() override { return s_.Reader(); }
  client::Transport& Line() override { return s_.Line(); }
  client::TlsChannel& Tls() override { return s_.Tls(); }
  client::ProxyReport& ProxyReporter() override { return s_.ProxyReporter(); }
  void SetTlsActive(bool active) override { s_.SetTlsActive(active); }
  void ClearTimedOut() override { s_.ClearTimedOut(); }
  bool TimedOut() override { return s_.TimedOut(); }
  void SetReceivingDataStream(bool on) override { s_.SetReceivingDataStream(on); }
  void SetSendingDataStream(bool on, LONG total) override { s_.SetSendingDataStream(on, total); }
  // The state is shared, not copied: WaitRequest reads the selected folder's path from it on the
  // worker's thread as well.
  client::SessionState& State() override { return s_.State(); }
  // Both threads have to lock the same mutex, so the client's is handed out; one owned by this
  // object would guard nothing between them.
  std::mutex& WaitLock() override { return s_.WaitLock(); }
  int WaitRenewalMillis() override { return s_.WaitRenewalMillis(); }
  int StartWaitWorker() override { return s_.StartWaitWorker(); }
  int64_t NowSeconds() override { return s_.NowSeconds(); }
  LONG HttpTimeout() override { return s_.HttpTimeout(); }
  // The sender asks this to decide whether to record a request, so the polls follow the client's
  // waiting state.
  bool Waiting() override { return s_.Waiting(); }
  bool Connected() override { return s_.Connected(); }
  void SetConnected(bool connected) override { s_.SetConnected(connected); }
  void AppendToConversation(const std::string& text) override { s_.AppendToConversation(text); }
  void AppendToLog(const std::string& text) override { s_.AppendToLog(text); }
  // The sender puts this text before its message when no request object can be made, and the text
  // has to come from the record that SetError writes to.
  std::string LastErrorDescription() override { return s_.LastErrorDescription(); }
  std::string ServerCode() override { return s_.ServerCode(); }
  bool SendingDataStreamCancelled(LONG sent, LONG total) override {
    return s_.SendingDataStreamCancelled(sent, total);
  }

 private:
  // Not owned: destroying this object leaves the client session as it is.
  client::HttpSession& s_;
  const std::atomic<bool>& stop_;
  // Released with this object at the end of the poll step, so the worker's request is let go on
  // the thread that made it.
  frame::ComPtr<IServerXMLHTTPRequest2> request_;
  int64_t stamp_ = 0;
};

}  // namespace qp::exchange
