#include "client/mail_client.h"

#include <unistd.h>

#include <atomic>

#include "base/dates.h"
#include "base/string_convert.h"
#include "client/connect_branches.h"

namespace {

std::atomic<CMailClient::ConnectBackEnd> g_connectBackEnd{nullptr};

}  // namespace

CMailClient::CMailClient() : m_OwnerThreadId(std::this_thread::get_id()) { VariantInit(&m_Tag); }

CMailClient::~CMailClient() { VariantClear(&m_Tag); }

void* CMailClient::GetInterface(REFIID riid) {
  if (void* itf = DualInterface(riid)) return itf;
  if (void* itf = ContainerInterface(riid)) return itf;
  return ErrorInfoInterface(riid);
}

void CMailClient::FinalRelease() {
  Close();
  CancelWaitEmail();
  ClearMailList();
  ClearSearchResults();
  ClearFolderList();
  ClearPublicFolderList();
  m_Server.Reset();
  m_GetMailInfosParam.Reset();
  VariantClear(&m_Tag);
}

void CMailClient::SetConnectBackEndForTesting(ConnectBackEnd backEnd) { g_connectBackEnd = backEnd; }

HRESULT CMailClient::Connect(IMailServer* oServer) {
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

  BSTR description = nullptr;
  oServer->ToConversationString(&description);  // passwords already masked
  std::string header = "\r\n" + FormatRfc822DateNow() + "\r\n" + BstrToString(description, 65001) + "\r\n";
  SysFreeString(description);
  m_Conversation.clear();
  m_Conversation.reserve(2048);
  m_Conversation += header;
  AppendToLogFile(header.data(), header.size());

  m_PreviousCommand.clear();
  m_ServerCode.clear();
  m_Connected = false;
  m_FbaCookies.clear();
  if (!ConnectImpl(oServer)) return ReportLastError();
  m_Connected = true;
  return S_OK;
}

bool CMailClient::ConnectImpl(IMailServer* server) {
  m_MailListValid = false;
  if (ConnectBackEnd backEnd = g_connectBackEnd.load()) return backEnd(*this, server);
  LONG protocol = kProtocolPop3;
  server->get_Protocol(&protocol);
  switch (protocol) {
    case kProtocolEws:
    case kProtocolWebDav:
    case kProtocolGraph:
      // The HTTP protocols' dialogues live in their own back ends.
      return FailNoBackEnd("Connect");
    default:
      return ConnectMailServer(server);
  }
}

HRESULT CMailClient::Close() {
  m_Connected = false;
  m_MailListValid = false;
  m_FolderListValid = false;
  m_FolderSelected = false;
  m_ReceivingDataStream = false;
  m_SendingDataStream = false;
  m_HeaderOnly = false;
  m_Transport.Close();
  if (m_Socket >= 0) ::close(m_Socket);
  m_Socket = -1;
  qp::client::TlsClose(*this);
  m_TlsActive = false;
  return S_OK;
}

HRESULT CMailClient::ReConnect() {
  if (!m_Server) {
    SetNativeError(10057);
    return ReportLastError();
  }
  Close();
  // Connect replaces m_Server, so hold the settings it copies from.
  qp::frame::ComPtr<IMailServer> settings = m_Server;
  return Connect(settings.get());
}

void CMailClient::ClearMailList() { m_MailInfoList.clear(); }
void CMailClient::ClearFolderList() { m_FolderList.clear(); }
void CMailClient::ClearPublicFolderList() { m_PublicFolderList.clear(); }
void CMailClient::ClearSearchResults() { m_SearchResults.clear(); }
