#include "client/mail_client.h"

#include <unistd.h>

#include <atomic>

#include "base/dates.h"
#include "base/string_convert.h"
#include "client/connect_branches.h"
#include "client/wait_state.h"

namespace {

std::atomic<CMailClient::ConnectBackEnd> g_connectBackEnd{nullptr};

}  // namespace

CMailClient::CMailClient() : m_OwnerThreadId(std::this_thread::get_id()) {
  VariantInit(&m_Tag);
  m_Transport.SetReader(&m_Reader);
  m_XmlHttpStamp = NowSeconds();
}

CMailClient::~CMailClient() {
  // Also reached on the wait worker's thread when it held the last share;
  // the host's objects are gone by then (HostReleased).
  m_HostGone = true;
  Close();
  m_WaitState.reset();
  VariantClear(&m_Tag);
}

void* CMailClient::GetInterface(REFIID riid) {
  if (void* itf = DualInterface(riid)) return itf;
  if (void* itf = ContainerInterface(riid)) return itf;
  return ErrorInfoInterface(riid);
}

void CMailClient::HostReleased() {
  // Events would hand out the object the host has just let go.
  m_HostGone = true;
  EventPoint().DisconnectAll();
  if (WaitRunning()) {
    // The worker owns the connection until it ends: tell it to stop (DONE
    // goes out now, its reply is read by the worker) and do not wait.
    m_Waiting = false;
    CancelWaitOnce(false);
  } else {
    Close();
  }
  // Nothing of this is touched by a worker.
  m_State.mailList.clear();
  m_State.searchResults.clear();
  m_State.folderList.clear();
  m_State.publicFolderList.clear();
  m_GetMailInfosParam.Reset();
  VariantClear(&m_Tag);
  m_XmlHttp.Reset();
}

void CMailClient::SetConnectBackEndForTesting(ConnectBackEnd backEnd) { g_connectBackEnd = backEnd; }

HRESULT CMailClient::Connect(IMailServer* oServer) {
  // The settings and the connection are replaced below.
  EndRunningWait();
  m_OwnerThreadId = std::this_thread::get_id();
  m_Waiting = false;
  if (!HasArgument(oServer, "Connect [oServer]")) return ReportLastError();
  m_Server.Reset();
  oServer->Copy(m_Server.put());
  if (!m_Server) {
    // Copy hands out nothing when the class cannot be activated; without
    // our own copy no operation could run, so fail here instead.
    m_NativeErrorCode = 14;
    m_LastErrorDescription =
        "The server settings could not be copied (MailServer.Copy gave no object).\r\n"
        "NativeErrorCode: 14 Connect [oServer]\r\n";
    RecordText(m_LastErrorDescription);
    return ReportLastError();
  }

  // Passwords already masked, control characters escaped.
  std::string header = "\r\n" + FormatRfc822DateNow() + "\r\n" + TranscriptDescription(oServer) + "\r\n";
  {
    std::lock_guard<std::mutex> hold(m_RecordLock);
    m_Conversation.clear();
    m_Conversation.reserve(2048);
    m_Conversation += header;
    m_PreviousCommand.clear();
  }
  AppendToLogFile(header.data(), header.size());

  m_ServerCode.clear();
  m_Connected = false;
  if (!ConnectImpl(oServer)) {
    // An HTTP back end marks the connection while it works; a failed
    // Connect leaves the client disconnected all the same.
    m_Connected = false;
    return ReportLastError();
  }
  m_Connected = true;
  return S_OK;
}

bool CMailClient::ConnectImpl(IMailServer* server) {
  m_State.mailListValid = false;
  if (ConnectBackEnd backEnd = g_connectBackEnd.load()) return backEnd(*this, server);
  return BackEnd().Connect();
}

HRESULT CMailClient::Close() {
  EndRunningWait();
  m_Connected = false;
  m_State.mailListValid = false;
  m_State.folderListValid = false;
  m_State.folderSelected = false;
  m_ReceivingDataStream = false;
  m_SendingDataStream = false;
  m_Transport.Close();
  if (m_Socket >= 0) ::close(m_Socket);
  m_Socket = -1;
  // Also a back end of an earlier protocol: its session ends with the connection.
  for (std::unique_ptr<qp::client::MailBackEnd>& made : m_HttpBackEnds)
    if (made) made->Close();
  qp::client::TlsClose(*this);
  m_TlsActive = false;
  return S_OK;
}

HRESULT CMailClient::ReConnect() {
  if (!m_Server) {
    SetNativeError(10057);
    return ReportLastError();
  }
  Close();  // ends a running wait too
  // Connect replaces m_Server, so hold the settings it copies from.
  qp::frame::ComPtr<IMailServer> settings = m_Server;
  return Connect(settings.get());
}
