// MailClient: one connection to one mail store. Holds the connection state,
// the transcript and the error of the last failure, fires the events through
// which a host watches and cancels the work, and hands every operation to
// the back end of the server's protocol (client/mail_back_end.h), which sees
// the client only as its BackEndSession (client/back_end_session.h).
//
// A new back end plugs in at one place: BackEndFor (mail_client_back_ends.cpp)
// maps MailServer.Protocol to the back end the client keeps for it; the
// client makes each back end once and keeps it as long as itself.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "QuillpostObj.h"
#include "client/back_end_session.h"
#include "client/clock.h"
#include "client/http_session.h"
#include "client/imap4_back_end.h"
#include "client/mail_back_end.h"
#include "client/pop3_back_end.h"
#include "client/unbuilt_back_end.h"
#include "client/proxy_handshake.h"
#include "client/tls_channel.h"
#include "client/transport.h"
#include "frame/com_object.h"
#include "frame/com_ptr.h"
#include "frame/connection_point.h"
#include "frame/dispatch_impl.h"
#include "frame/error_info.h"

namespace qp::client {
struct WaitState;
}

// The protocol numbers of MailServer.Protocol.
enum MailProtocol : LONG {
  kProtocolPop3 = 0,
  kProtocolImap4 = 1,
  kProtocolEws = 2,
  kProtocolWebDav = 3,
  kProtocolGraph = 4,
};

// The object the host holds is a thin shell (mail_client_object.cpp) whose
// reference count controls the interfaces of this client; the client itself
// is shared with the new-mail wait worker, so the host's last release ends
// the wait and the worker's end frees what remains. Every IUnknown call on
// the client's interfaces goes to the shell.
class CMailClient : public std::enable_shared_from_this<CMailClient>,
                    public qp::frame::ComObjectRoot,
                    public qp::frame::IDispatchImpl<IMailClient, &IID_IMailClient>,
                    public qp::frame::SupportErrorInfoImpl<&IID_IMailClient>,
                    public qp::frame::ConnectionPointContainerImpl<&DIID__IMailClientEvents>,
                    public qp::client::HttpSession,
                    public qp::client::TransportHost,
                    public qp::client::TlsHost,
                    public qp::client::ProxyReport {
 public:
  CMailClient();
  virtual ~CMailClient();
  void* GetInterface(REFIID riid);
  // The host's last reference is gone (on the host's thread): no event is
  // fired any more, the sinks and the host's objects are let go, and a
  // running wait is ended without waiting for its worker.
  void HostReleased();

  // IMailClient, in interface order.
  HRESULT STDMETHODCALLTYPE Append(IImap4Folder* oFolder, VARIANT data) override;
  HRESULT STDMETHODCALLTYPE AppendEx(IImap4Folder* oFolder, VARIANT data, BSTR Flags, DATE MailDateTime) override;
  HRESULT STDMETHODCALLTYPE ChangeMailFlags(IMailInfo* oInfo, BSTR Flags) override;
  HRESULT STDMETHODCALLTYPE Close() override;
  HRESULT STDMETHODCALLTYPE Connect(IMailServer* oServer) override;
  HRESULT STDMETHODCALLTYPE Copy(IMailInfo* oInfo, IImap4Folder* oFolder) override;
  HRESULT STDMETHODCALLTYPE CreateFolder(IImap4Folder* RootFolder, BSTR FolderName, IImap4Folder** pVal) override;
  HRESULT STDMETHODCALLTYPE Delete(IMailInfo* oInfo) override;
  HRESULT STDMETHODCALLTYPE DeleteFolder(IImap4Folder* oFolder) override;
  HRESULT STDMETHODCALLTYPE Expunge() override;
  HRESULT STDMETHODCALLTYPE GetMail(IMailInfo* oInfo, IMail** pVal) override;
  HRESULT STDMETHODCALLTYPE GetMailHeader(IMailInfo* oInfo, VARIANT* pVal) override;
  HRESULT STDMETHODCALLTYPE GetMailInfos(VARIANT* pVal) override;
  HRESULT STDMETHODCALLTYPE Logout() override;
  HRESULT STDMETHODCALLTYPE Quit() override;
  HRESULT STDMETHODCALLTYPE ReConnect() override;
  HRESULT STDMETHODCALLTYPE Reset() override;
  HRESULT STDMETHODCALLTYPE SearchMail(BSTR Condition, VARIANT* pVal) override;
  HRESULT STDMETHODCALLTYPE SelectFolder(IImap4Folder* oFolder) override;
  HRESULT STDMETHODCALLTYPE SubscribeFolder(IImap4Folder* oFolder) override;
  HRESULT STDMETHODCALLTYPE UnsubscribeFolder(IImap4Folder* oFolder) override;
  HRESULT STDMETHODCALLTYPE WriteLog(BSTR v) override;
  HRESULT STDMETHODCALLTYPE get_Connected(VARIANT_BOOL* pVal) override;
  HRESULT STDMETHODCALLTYPE get_Conversation(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE get_CRLFAfterAppendCommand(VARIANT_BOOL* pVal) override;
  HRESULT STDMETHODCALLTYPE put_CRLFAfterAppendCommand(VARIANT_BOOL newVal) override;
  HRESULT STDMETHODCALLTYPE get_CurrentMailServer(IMailServer** pVal) override;
  HRESULT STDMETHODCALLTYPE get_Imap4Folders(VARIANT* pVal) override;
  HRESULT STDMETHODCALLTYPE get_LogFileName(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE put_LogFileName(BSTR newVal) override;
  HRESULT STDMETHODCALLTYPE get_PreviousCommand(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE get_SelectedFolder(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE get_Tag(VARIANT* pVal) override;
  HRESULT STDMETHODCALLTYPE put_Tag(VARIANT newVal) override;
  HRESULT STDMETHODCALLTYPE get_Timeout(LONG* pVal) override;
  HRESULT STDMETHODCALLTYPE put_Timeout(LONG newVal) override;
  HRESULT STDMETHODCALLTYPE GetMailsByQueue(IMailServer* oServer, BSTR DownloadFolder, VARIANT_BOOL LeaveCopy) override;
  HRESULT STDMETHODCALLTYPE RenameFolder(IImap4Folder* oFolder, BSTR NewName) override;
  HRESULT STDMETHODCALLTYPE get_RemoveDoubleDot(VARIANT_BOOL* pVal) override;
  HRESULT STDMETHODCALLTYPE put_RemoveDoubleDot(VARIANT_BOOL newVal) override;
  HRESULT STDMETHODCALLTYPE MarkAsRead(IMailInfo* oInfo, VARIANT_BOOL Read) override;
  HRESULT STDMETHODCALLTYPE RefreshMailInfos() override;
  HRESULT STDMETHODCALLTYPE RefreshFolders() override;
  HRESULT STDMETHODCALLTYPE Move(IMailInfo* oInfo, IImap4Folder* oFolder) override;
  HRESULT STDMETHODCALLTYPE Undelete(IMailInfo* oInfo) override;
  HRESULT STDMETHODCALLTYPE QueryEWSPublicFolders(VARIANT* pVal) override;
  HRESULT STDMETHODCALLTYPE get_LastErrorDescription(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE put_LastErrorDescription(BSTR newVal) override;
  HRESULT STDMETHODCALLTYPE NOOP() override;
  HRESULT STDMETHODCALLTYPE WaitNewEmail(LONG WaitTimeout, VARIANT_BOOL* pVal) override;
  HRESULT STDMETHODCALLTYPE CancelWaitEmail() override;
  HRESULT STDMETHODCALLTYPE get_GetMailInfosParam(IGetMailInfosParamType** pVal) override;
  HRESULT STDMETHODCALLTYPE GetMailCount(LONG* pVal) override;
  HRESULT STDMETHODCALLTYPE get_Delimiter(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE GetMailInfoList(IMailInfoCollection** pVal) override;
  HRESULT STDMETHODCALLTYPE GetFolderList(IFolderCollection** pVal) override;
  HRESULT STDMETHODCALLTYPE GetEWSPublicFolderList(IFolderCollection** pVal) override;
  HRESULT STDMETHODCALLTYPE GetEWSCategories(IMailInfo* oInfo, ICategoryCollection** pVal) override;
  HRESULT STDMETHODCALLTYPE UpdateEWSCategories(IMailInfo* oInfo, ICategoryCollection* oCategories) override;
  HRESULT STDMETHODCALLTYPE FetchMails(VARIANT_BOOL HeaderOnly, VARIANT* pVal) override;
  HRESULT STDMETHODCALLTYPE SearchMailList(BSTR Condition, IMailInfoCollection** pVal) override;
  HRESULT STDMETHODCALLTYPE EncodeImap4FolderName(BSTR FolderName, BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE DecodeImap4FolderName(BSTR FolderName, BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE GetCategories(IMailInfo* oInfo, ICategoryCollection** pVal) override;
  HRESULT STDMETHODCALLTYPE SetCategories(IMailInfo* oInfo, ICategoryCollection* oCategories) override;
  HRESULT STDMETHODCALLTYPE GetFollowUpFlag(IMailInfo* oInfo, BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE SetFollowUpFlag(IMailInfo* oInfo, BSTR FollowUpFlag) override;

  // ---- BackEndSession ----
  IMailServer* Server() override { return m_Server.get(); }
  const char* ProtocolName() override { return BackEnd().ProtocolName(); }
  bool RemoveDoubleDot() override { return m_RemoveDoubleDot; }
  bool CRLFAfterAppendCommand() override { return m_CRLFAfterAppendCommand; }
  // The error record (mail_client_errors.cpp): stores the code and its text
  // ("NativeErrorCode: %d [label]"), recorded.
  void SetNativeError(DWORD code, const char* label = nullptr) override;
  void SetServerRefusal(const char* code, const std::string& text) override;
  void SetError(const char* serverCode, DWORD nativeCode, const std::string& text, bool record) override;
  // Transcript and log (mail_client_transcript.cpp): masked, when given,
  // replaces the whole text in both.
  void RecordText(const char* text, size_t length, const char* masked = nullptr) override;
  using BackEndSession::RecordText;
  bool ConnectedCancelled() override;
  bool AuthorizedCancelled() override;
  bool QuitCancelled() override;
  bool ReceiveResponseCancelled(const void* bytes, LONG count, bool isDataStream) override;
  bool ReceivingDataStreamCancelled(IDispatch* info, LONG received, LONG total) override;
  // The transport steps with the error record (mail_client_transport.cpp).
  bool SocketConnect(const char* host, int port) override;
  bool SendData(const std::string& line, const char* masked = nullptr) override;
  bool SendCommand(const std::string& line, const char* masked = nullptr) override;
  bool ReadReply(bool pop3, const char* tag, qp::client::Reply* reply) override;
  bool ReadReplyOrContinuation(bool pop3, const char* tag, qp::client::Reply* reply) override;
  qp::client::ReplyReader& Reader() override { return m_Reader; }
  qp::client::Transport& Line() override { return m_Transport; }
  qp::client::TlsChannel& Tls() override { return m_Tls; }
  qp::client::ProxyReport& ProxyReporter() override { return *this; }
  void SetTlsActive(bool active) override { m_TlsActive = active; }
  void ClearTimedOut() override { m_TimedOut = false; }
  bool TimedOut() override { return m_TimedOut; }
  void SetReceivingDataStream(bool on) override { m_ReceivingDataStream = on; }
  void SetSendingDataStream(bool on, LONG total) override;
  qp::client::SessionState& State() override { return m_State; }
  std::mutex& WaitLock() override { return m_WaitLock; }
  int WaitRenewalMillis() override { return m_IdleRenewalMillis; }
  int StartWaitWorker() override;

  // ---- HttpSession (mail_client_http.cpp) ----
  qp::frame::ComPtr<IServerXMLHTTPRequest2>& KeptRequest() override;
  int64_t& KeptRequestStamp() override { return m_XmlHttpStamp; }
  int64_t NowSeconds() override;
  LONG HttpTimeout() override { return m_Timeout; }
  bool Waiting() override { return m_Waiting; }
  bool Connected() override { return m_Connected; }
  void SetConnected(bool connected) override { m_Connected = connected; }
  void AppendToConversation(const std::string& text) override;
  void AppendToLog(const std::string& text) override;
  std::string LastErrorDescription() override;
  std::string ServerCode() override;

  // ---- TransportHost, TlsHost (mail_client_events.cpp, mail_client_transport.cpp) ----
  qp::client::Clock& GetClock() const override { return *m_Clock; }
  LONG TransportTimeout() override { return m_Timeout; }
  void SetTimedOut() override { m_TimedOut = true; }
  bool IdleCancelled() override;
  void RecordTransportText(const char* text, size_t length) override { RecordText(text, length); }
  bool SendCommandCancelled(const void* bytes, LONG count, bool isDataStream) override;
  bool StreamPieceSentCancelled(LONG bytes) override;
  bool InReceivingDataStream() override { return m_ReceivingDataStream; }
  bool InSendingDataStream() override { return m_SendingDataStream; }
  bool SecuringCancelled() override;

  // ---- ProxyReport (mail_client_transport.cpp) ----
  void SetProxyRefusal(const std::string& code, DWORD nativeCode, const std::string& description) override;
  void Record(const std::string& text) override { RecordText(text); }

  // ---- Method boundary (mail_client_guard.cpp) ----
  // One host thread at a time inside the client: a call that enters while
  // another thread is inside fails with RPC_E_WRONG_THREAD and error info,
  // as a call into another thread's apartment would. A call from inside a
  // call on the same thread (an event's handler) goes on. The wait worker
  // never enters: it works below the interface.
  class CallEntry {
   public:
    CallEntry(std::atomic<std::thread::id>* held, HRESULT status) : held_(held), status_(status) {}
    CallEntry(CallEntry&& other) noexcept : held_(other.held_), status_(other.status_) { other.held_ = nullptr; }
    CallEntry(const CallEntry&) = delete;
    CallEntry& operator=(const CallEntry&) = delete;
    ~CallEntry() {
      if (held_) held_->store(std::thread::id());
    }
    HRESULT Status() const { return status_; }

   private:
    std::atomic<std::thread::id>* held_;  // released at the end; null when not taken here
    HRESULT status_;
  };
  CallEntry EnterCall();
  // An exception ended a call: recorded and raised as the client's other
  // failures are.
  HRESULT BoundaryFailure(HRESULT status);

  // ---- Used by the client's own operations ----
  // The raise at the end of every failing method; returns its status.
  HRESULT ReportLastError();
  // Appends the recorded form of the text to the log file (length 0: up to
  // the first NUL). Failures are silent.
  void AppendToLogFile(const char* text, size_t length);
  // The events the back ends do not fire.
  bool SendingDataStreamCancelled(LONG sent, LONG total) override;

  // ---- Seams ----
  // The back end the server copy's protocol chooses (a test may call it).
  qp::client::MailBackEnd& BackEnd();
  void SetClockForTesting(qp::client::Clock* clock);
  // Replaces every protocol's connect back end (null restores them); the
  // back end gets the host's server object and returns success.
  using ConnectBackEnd = bool (*)(CMailClient& client, IMailServer* server);
  static void SetConnectBackEndForTesting(ConnectBackEnd backEnd);
  // Milliseconds of silence after which a running IDLE is renewed (600 s;
  // a test shortens it).
  void SetIdleRenewalForTesting(int millis) { m_IdleRenewalMillis = millis; }

  // ---- State that tests read ----
  // Read by the wait worker while the host may set it.
  std::atomic<LONG> m_Timeout{60};
  std::string m_ServerCode;
  std::string m_LastErrorDescription;
  DWORD m_NativeErrorCode = 0x80020009u;
  std::string m_Conversation;
  std::string m_LogFileName;
  std::atomic<bool> m_Cancelled{false};
  std::atomic<bool> m_SendingDataStream{false};
  std::atomic<bool> m_TimedOut{false};
  bool m_TlsActive = false;
  // A descriptor a test may hand in to stand for an open connection; real
  // connections live in m_Transport. Closed by Close.
  int m_Socket = -1;
  // The TCP connection (TLS and the proxies work on it too).
  qp::client::Transport m_Transport{*this};
  // The running new-mail wait, shared with its worker.
  std::shared_ptr<qp::client::WaitState> m_WaitState;

 private:
  // ---- Transcript (mail_client_transcript.cpp) ----
  // The 4 MB rule at the start of the listing, the download and the wait.
  void TrimConversation();
  // The text as the transcript and the log receive it.
  std::string RecordedForm(const char* text, size_t length) const;
  // Stores the command (or its masked form) as PreviousCommand.
  void SetPreviousCommand(const std::string& text);
  // Appends a recorded text to the log file; m_RecordLock is held.
  void WriteLogLocked(const std::string& form);
  // The server's description for the transcript header (UTF-8), control
  // characters in its values escaped.
  static std::string TranscriptDescription(IMailServer* server);

  // ---- Guard (mail_client_guard.cpp) ----
  // Connected with server settings and, where the back end needs one, a
  // socket; otherwise error 10057 is stored. Also refuses while a wait runs.
  bool Guard();
  // The connection part of the guard alone (10057), for the wait itself.
  bool ConnectedGuard();
  // A missing argument: error 87 with the label "Method [Argument]".
  bool HasArgument(const void* argument, const char* label);

  // ---- Back ends (mail_client_back_ends.cpp) ----
  qp::client::MailBackEnd& BackEndFor(LONG protocol);
  // The back end the module's maker gives for an HTTP protocol, or fallback.
  qp::client::MailBackEnd& HttpBackEnd(LONG protocol, qp::client::MailBackEnd& fallback);
  // The EWS requests that any protocol may send: the EWS back end's,
  // whatever the server's protocol.
  qp::client::EwsCategoryRequests& EwsRequests();
  // The back end of Connect for the server's protocol.
  bool ConnectImpl(IMailServer* server);

  // ---- Listing (mail_client_listing.cpp) ----
  // The host's filter settings, read through GetMailInfosParam; a
  // ValueChanged of VARIANT_TRUE is reset so it forces exactly one reload.
  void SnapshotGetMailInfosParam(qp::client::GetMailInfosSnapshot* filter);
  // Makes the mail list current: the cached listing stands while it is
  // valid and the filters did not change.
  bool LoadMailList();
  // Refills the folder list unless it is current.
  bool RefreshFolderTree();

  // ---- Waiting for new mail (new_mail_wait.cpp) ----
  bool StartNewMailWait();
  bool EndNewMailWait(qp::client::WaitState& state, bool readReply, bool renewing);
  bool CancelWaitOnce(bool readReply);
  // Waits for the worker's end and frees the wait state. With events, OnIdle
  // is fired every 200 ms and a Cancel stops the waiting (the state stays).
  bool JoinWaitWorker(bool withEvents);
  // Ends a running wait before the connection changes hands (Close,
  // Connect, ReConnect): stop, DONE, and the worker's end awaited.
  void EndRunningWait();
  // A wait whose worker still runs: the connection belongs to it.
  bool WaitRunning();
  // Stop, DONE once, then the join (with or without OnIdle).
  void EndWait(bool withEvents);
  // The worker's thread: steps the back end until the wait ends.
  static void WaitWorker(std::shared_ptr<CMailClient> client, qp::client::MailBackEnd* backEnd,
                         std::shared_ptr<qp::client::WaitState> state);

  // ---- Events (mail_client_events.cpp) ----
  bool OnOwnerThread() const { return !m_HostGone && std::this_thread::get_id() == m_OwnerThreadId; }
  // The client's own interface, the oSender of every event.
  IDispatch* Sender() { return static_cast<IMailClient*>(this); }
  // Fires one event to every sink (all see the same Cancel variable);
  // args in dispatch order (the last parameter first).
  void FireEvent(DISPID dispid, VARIANT* args, UINT count);
  bool FireSimple(DISPID dispid);
  bool FireData(DISPID dispid, const void* bytes, LONG count, bool isDataStream);
  bool Cancelled(VARIANT_BOOL cancel);

  std::thread::id m_OwnerThreadId;
  // The host thread inside a method of the client (none: nobody).
  std::atomic<std::thread::id> m_CallThread{};
  qp::frame::ComPtr<IMailServer> m_Server;
  qp::frame::ComPtr<IGetMailInfosParamType> m_GetMailInfosParam;
  std::string m_PreviousCommand;
  bool m_RemoveDoubleDot = true;
  bool m_CRLFAfterAppendCommand = true;
  bool m_Connected = false;
  VARIANT m_Tag;
  std::atomic<bool> m_ReceivingDataStream{false};
  LONG m_StreamSent = 0;
  LONG m_StreamTotal = 0;
  std::atomic<bool> m_Waiting{false};
  // The TLS channel over m_Transport (m_TlsActive while it carries the
  // dialogue).
  qp::client::TlsChannel m_Tls{m_Transport, *this, *this};
  // The one reader of the server's replies, over m_Transport's chunks.
  qp::client::ReplyReader m_Reader{m_Transport};
  qp::client::SessionState m_State;
  // The IMAP4 tag counter: never reset, so it lives as long as the client.
  LONG m_ImapTag = 0;
  // The back ends, made once; the protocol of the server copy chooses one
  // per operation.
  qp::client::Pop3BackEnd m_Pop3{*this, m_ImapTag};
  qp::client::Imap4BackEnd m_Imap4{*this, m_ImapTag};
  qp::client::UnbuiltBackEnd m_Ews{*this, qp::client::kUnbuiltEws};
  // The HTTP protocols' back ends that the module's makers give, made on
  // first use (index: protocol - 2); the unbuilt ones serve until then.
  std::unique_ptr<qp::client::MailBackEnd> m_HttpBackEnds[3];
  // The request object the HTTP back ends reuse, and when it was stamped
  // (seconds of m_Clock).
  qp::frame::ComPtr<IServerXMLHTTPRequest2> m_XmlHttp;
  int64_t m_XmlHttpStamp = 0;
  qp::client::UnbuiltBackEnd m_WebDav{*this, qp::client::kUnbuiltWebDav};
  qp::client::UnbuiltBackEnd m_Graph{*this, qp::client::kUnbuiltGraph};
  // The back end of the running new-mail wait (its worker steps it).
  qp::client::MailBackEnd* m_WaitBackEnd = nullptr;
  std::mutex m_WaitLock;  // guards the new-mail wait's stop and renewing flags
  // The transcript, the log file name and writes, PreviousCommand and the
  // error record are written by the host and by the wait worker.
  mutable std::mutex m_RecordLock;
  // The host has let go of the object: no events any more.
  std::atomic<bool> m_HostGone{false};
  int m_IdleRenewalMillis = 600 * 1000;
  qp::client::Clock* m_Clock = &qp::client::SystemClock();
};

namespace qp::frame {
// The client is made together with its shell (mail_client_object.cpp).
template <>
HRESULT CreateObject<CMailClient>(IUnknown* outer, REFIID riid, void** ppv);
}  // namespace qp::frame
