// The connection operations of IMailClient: guard, argument checks, then
// the back end of the server's protocol. Protocol back ends that are not
// part of the build fail with a text naming the protocol and the
// operation, so no operation ever reports a success it did not have.
#include <cstdlib>
#include <string_view>

#include "base/byte_variant.h"
#include "base/format_string.h"
#include "base/string_convert.h"
#include "client/mail_client.h"
#include "client/imap4_folder_array.h"
#include "client/imap4_folder_tree.h"
#include "client/imap_command_text.h"
#include "client/imap_folder_name.h"
#include "client/imap_append.h"
#include "client/imap_folders_client.h"
#include "client/mail_listing.h"
#include "client/mail_retrieve.h"
#include "client/message_ops.h"
#include "client/queue_handoff.h"
#include "client/quit_logout.h"

namespace {

constexpr DWORD kNotSupported = 50;

HRESULT Done(CMailClient& client, bool ok) { return ok ? S_OK : client.ReportLastError(); }

template <class T>
bool ClearOut(T** out) {
  if (out) *out = nullptr;
  return out != nullptr;
}

bool ClearOut(VARIANT* out) {
  if (out) VariantInit(out);
  return out != nullptr;
}

bool ClearOut(BSTR* out) {
  if (out) *out = nullptr;
  return out != nullptr;
}

// A new folder name: not empty, none of the nine characters Windows keeps
// out of file names, and nothing that could end the command line.
bool CheckFolderName(CMailClient& client, BSTR name, const char* label, std::string* utf8) {
  if (!name || !*name || std::u16string_view(name, SysStringLen(name)).find_first_of(u"<>:\"/\\|?*") !=
                                std::u16string_view::npos) {
    client.SetNativeError(qp::client::kCommandTextRefused, label);
    return false;
  }
  return qp::client::RequireCommandBstr(client, name, label, utf8);
}

}  // namespace

// The message bytes of Append's data (freed however the call ends).
struct AppendData {
  ~AppendData() { std::free(bytes); }
  BYTE* bytes = nullptr;
  DWORD count = 0;
};

HRESULT CMailClient::Append(IImap4Folder* oFolder, VARIANT data) {
  AppendData message;
  if (!Guard() || !HasArgument(oFolder, "Append [oFolder]") ||
      !HasArgument(VariantToBytes(&data, &message.bytes, &message.count) ? this : nullptr, "Append [data]"))
    return ReportLastError();
  return Done(*this, qp::client::AppendImpl(
                         *this, oFolder, std::string_view(reinterpret_cast<char*>(message.bytes), message.count), "", ""));
}

HRESULT CMailClient::AppendEx(IImap4Folder* oFolder, VARIANT data, BSTR Flags, DATE MailDateTime) {
  AppendData message;
  std::string flags;
  if (!Guard() || !HasArgument(oFolder, "Append [oFolder]") ||
      !HasArgument(VariantToBytes(&data, &message.bytes, &message.count) ? this : nullptr, "Append [data]") ||
      !qp::client::RequireCommandBstr(*this, Flags, "AppendEx [Flags]", &flags))
    return ReportLastError();
  return Done(*this, qp::client::AppendImpl(*this, oFolder,
                                            std::string_view(reinterpret_cast<char*>(message.bytes), message.count),
                                            flags, qp::client::AppendDateText(MailDateTime)));
}

HRESULT CMailClient::ChangeMailFlags(IMailInfo* oInfo, BSTR Flags) {
  if (!Guard() || !HasArgument(oInfo, "ChangeMailFlags [Info]")) return ReportLastError();
  return Done(*this, qp::client::ChangeMailFlagsImpl(*this, oInfo, Flags));
}

HRESULT CMailClient::Copy(IMailInfo* oInfo, IImap4Folder* oFolder) {
  if (!Guard() || !HasArgument(oInfo, "Copy [oInfo]") || !HasArgument(oFolder, "Copy [oFolder]"))
    return ReportLastError();
  return Done(*this, qp::client::CopyImpl(*this, oInfo, oFolder));
}

HRESULT CMailClient::CreateFolder(IImap4Folder* RootFolder, BSTR FolderName, IImap4Folder** pVal) {
  if (!ClearOut(pVal)) return E_POINTER;
  std::string name;
  if (!Guard() || !CheckFolderName(*this, FolderName, "CreateFolder [FolderName]", &name)) return ReportLastError();
  qp::frame::ComPtr<IImap4Folder> folder = qp::client::CreateFolderImpl(*this, RootFolder, name);
  if (!folder) return ReportLastError();
  *pVal = folder.detach();
  return S_OK;
}

HRESULT CMailClient::Delete(IMailInfo* oInfo) {
  if (!Guard() || !HasArgument(oInfo, "Delete [oInfo]")) return ReportLastError();
  return Done(*this, qp::client::DeleteImpl(*this, oInfo));
}

HRESULT CMailClient::DeleteFolder(IImap4Folder* oFolder) {
  if (!Guard() || !HasArgument(oFolder, "DeleteFolder [oFolder]")) return ReportLastError();
  return Done(*this, qp::client::DeleteFolderImpl(*this, oFolder));
}

HRESULT CMailClient::Expunge() {
  if (!Guard()) return ReportLastError();
  return Done(*this, qp::client::ImapExpunge(*this));
}

HRESULT CMailClient::GetMail(IMailInfo* oInfo, IMail** pVal) {
  if (!ClearOut(pVal)) return E_POINTER;
  if (!Guard() || !HasArgument(oInfo, "GetMail [oInfo]")) return ReportLastError();
  return Done(*this, qp::client::GetMailImpl(*this, oInfo, pVal));
}

HRESULT CMailClient::GetMailHeader(IMailInfo* oInfo, VARIANT* pVal) {
  if (!ClearOut(pVal)) return E_POINTER;
  if (!Guard() || !HasArgument(oInfo, "GetMailHeader [oInfo]")) return ReportLastError();
  return Done(*this, qp::client::GetMailHeaderImpl(*this, oInfo, pVal));
}

HRESULT CMailClient::GetMailInfos(VARIANT* pVal) {
  if (!ClearOut(pVal)) return E_POINTER;
  if (!Guard()) return ReportLastError();
  m_Waiting = false;
  TrimConversation();
  m_ServerCode.clear();
  if (!qp::client::GetMailInfosImpl(*this, pVal)) return ReportLastError();
  qp::client::StampSourceFolder(*this, *pVal);
  return S_OK;
}

HRESULT CMailClient::Logout() {
  if (!Guard()) return ReportLastError();
  m_Connected = false;  // disconnected whatever the server answers
  return Done(*this, qp::client::LogoutImpl(*this));
}

HRESULT CMailClient::Quit() {
  if (!Guard()) return ReportLastError();
  m_Connected = false;  // disconnected whatever the server answers
  return Done(*this, qp::client::QuitImpl(*this));
}

HRESULT CMailClient::Reset() {
  if (!Guard()) return ReportLastError();
  return Done(*this, qp::client::ResetImpl(*this));
}

HRESULT CMailClient::SearchMail(BSTR Condition, VARIANT* pVal) {
  if (!ClearOut(pVal)) return E_POINTER;
  if (!Guard()) return ReportLastError();
  if (!qp::client::SearchMailImpl(*this, Condition, pVal)) return ReportLastError();
  qp::client::StampSourceFolder(*this, *pVal);
  return S_OK;
}

HRESULT CMailClient::SelectFolder(IImap4Folder* oFolder) {
  if (!Guard() || !HasArgument(oFolder, "SelectFolder [oFolder]")) return ReportLastError();
  return Done(*this, qp::client::SelectFolderImpl(*this, oFolder));
}

HRESULT CMailClient::SubscribeFolder(IImap4Folder* oFolder) {
  if (!Guard() || !HasArgument(oFolder, "SubscribeFolder [oFolder]")) return ReportLastError();
  return Done(*this, qp::client::SubscribeFolderImpl(*this, oFolder, true));
}

HRESULT CMailClient::UnsubscribeFolder(IImap4Folder* oFolder) {
  if (!Guard() || !HasArgument(oFolder, "UnsubscribeFolder [oFolder]")) return ReportLastError();
  return Done(*this, qp::client::SubscribeFolderImpl(*this, oFolder, false));
}

HRESULT CMailClient::get_Imap4Folders(VARIANT* pVal) {
  if (!ClearOut(pVal)) return E_POINTER;
  if (!Guard() || !qp::client::RefreshFolderTree(*this)) return ReportLastError();
  if (Protocol() == kProtocolGraph) return MakeFolderArray(m_FolderList, pVal) ? S_OK : E_OUTOFMEMORY;
  return BuildFolderTree(m_FolderList, "", pVal) ? S_OK : E_OUTOFMEMORY;
}

HRESULT CMailClient::GetMailsByQueue(IMailServer* oServer, BSTR DownloadFolder, VARIANT_BOOL LeaveCopy) {
  if (!HasArgument(oServer, "GetMailsByQueue [oServer]") ||
      !HasArgument(DownloadFolder, "GetMailsByQueue [DownloadFolder]"))
    return ReportLastError();
  return Done(*this, qp::client::GetMailsByQueue(*this, oServer, DownloadFolder, LeaveCopy));
}

HRESULT CMailClient::RenameFolder(IImap4Folder* oFolder, BSTR NewName) {
  std::string name;
  if (!Guard() || !CheckFolderName(*this, NewName, "RenameFolder [NewName]", &name) ||
      !HasArgument(oFolder, "RenameFolder [oFolder]"))
    return ReportLastError();
  return Done(*this, qp::client::RenameFolderImpl(*this, oFolder, name));
}

HRESULT CMailClient::MarkAsRead(IMailInfo* oInfo, VARIANT_BOOL Read) {
  if (!Guard() || !HasArgument(oInfo, "MarkAsRead [oInfo]")) return ReportLastError();
  return Done(*this, qp::client::MarkAsReadImpl(*this, oInfo, Read));
}

HRESULT CMailClient::RefreshMailInfos() {
  m_MailListValid = false;
  return S_OK;
}

HRESULT CMailClient::RefreshFolders() {
  if (!Guard()) return ReportLastError();
  m_FolderListValid = false;
  return Done(*this, qp::client::RefreshFolderTree(*this));
}

HRESULT CMailClient::Move(IMailInfo* oInfo, IImap4Folder* oFolder) {
  if (!Guard() || !HasArgument(oInfo, "Move [oInfo]") || !HasArgument(oFolder, "Move [oFolder]"))
    return ReportLastError();
  return Done(*this, qp::client::MoveImpl(*this, oInfo, oFolder));
}

HRESULT CMailClient::Undelete(IMailInfo* oInfo) {
  if (!Guard() || !HasArgument(oInfo, "Undelete [oInfo]")) return ReportLastError();
  return Done(*this, qp::client::UndeleteImpl(*this, oInfo));
}

HRESULT CMailClient::QueryEWSPublicFolders(VARIANT* pVal) {
  if (!ClearOut(pVal)) return E_POINTER;
  if (!Guard()) return ReportLastError();
  if (Protocol() != kProtocolEws) {
    SetServerRefusal("-ERR",
                     "Mail Server: 500 POP3/IMAP4/WebDAV protocol doesn't support the operation(Public Folders)!\r\n");
    return ReportLastError();
  }
  return Done(*this, FailNoBackEnd("QueryEWSPublicFolders"));
}

HRESULT CMailClient::NOOP() {
  if (!Guard()) return ReportLastError();
  return Done(*this, qp::client::NoopImpl(*this));
}

HRESULT CMailClient::GetMailCount(LONG* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = 0;
  if (!Guard()) return ReportLastError();
  return Done(*this, qp::client::GetMailCountImpl(*this, pVal));
}

HRESULT CMailClient::GetMailInfoList(IMailInfoCollection** pVal) {
  if (!ClearOut(pVal)) return E_POINTER;
  m_MailListValid = false;
  VARIANT list;
  HRESULT hr = GetMailInfos(&list);
  if (FAILED(hr)) return hr;
  bool ok = qp::client::MailInfoCollectionOf(*this, list, pVal);
  VariantClear(&list);
  return Done(*this, ok);
}

HRESULT CMailClient::GetFolderList(IFolderCollection** pVal) {
  if (!ClearOut(pVal)) return E_POINTER;
  m_FolderListValid = false;
  VARIANT folders;
  HRESULT hr = get_Imap4Folders(&folders);
  if (FAILED(hr)) return hr;
  hr = FolderCollectionFromArray(folders, pVal);
  VariantClear(&folders);
  return hr;
}

HRESULT CMailClient::GetEWSPublicFolderList(IFolderCollection** pVal) {
  if (!ClearOut(pVal)) return E_POINTER;
  m_FolderListValid = false;
  VARIANT folders;
  HRESULT hr = QueryEWSPublicFolders(&folders);
  if (FAILED(hr)) return hr;
  hr = FolderCollectionFromArray(folders, pVal);
  VariantClear(&folders);
  return hr;
}

HRESULT CMailClient::GetEWSCategories(IMailInfo* oInfo, ICategoryCollection** pVal) {
  if (!ClearOut(pVal)) return E_POINTER;
  if (!Guard() || !HasArgument(oInfo, "GetEWSCategories [oInfo]")) return ReportLastError();
  return Done(*this, FailNoBackEnd("GetEWSCategories"));
}

HRESULT CMailClient::UpdateEWSCategories(IMailInfo* oInfo, ICategoryCollection* oCategories) {
  if (!Guard() || !HasArgument(oInfo, "UpdateEWSCategories [oInfo]") ||
      !HasArgument(oCategories, "UpdateEWSCategories [oCategories]"))
    return ReportLastError();
  return Done(*this, FailNoBackEnd("UpdateEWSCategories"));
}

HRESULT CMailClient::FetchMails(VARIANT_BOOL HeaderOnly, VARIANT* pVal) {
  if (!ClearOut(pVal)) return E_POINTER;
  if (!Guard()) return ReportLastError();
  m_Waiting = false;
  if (Protocol() == kProtocolGraph) {
    // Refused without a transcript entry.
    m_ServerCode = "500";
    m_LastErrorDescription = "Mail Server: 500 Ms Graph API doesn't support this method!";
    return ReportLastError();
  }
  TrimConversation();
  m_ServerCode.clear();
  m_HeaderOnly = HeaderOnly == VARIANT_TRUE;
  HRESULT hr = qp::client::FetchMails(*this, m_HeaderOnly, pVal);
  qp::client::StampSourceFolder(*this);
  return hr;
}

HRESULT CMailClient::SearchMailList(BSTR Condition, IMailInfoCollection** pVal) {
  if (!ClearOut(pVal)) return E_POINTER;
  VARIANT found;
  HRESULT hr = SearchMail(Condition, &found);
  if (FAILED(hr)) return hr;
  bool ok = qp::client::MailInfoCollectionOf(*this, found, pVal);
  VariantClear(&found);
  return Done(*this, ok);
}

HRESULT CMailClient::EncodeImap4FolderName(BSTR FolderName, BSTR* pVal) {
  if (!ClearOut(pVal)) return E_POINTER;
  if (!HasArgument(FolderName, "EncodeImap4FolderName [FolderName]")) return ReportLastError();
  *pVal = StringToBstr(::EncodeImapFolderName(FolderName).c_str(), 65001);
  return S_OK;
}

HRESULT CMailClient::DecodeImap4FolderName(BSTR FolderName, BSTR* pVal) {
  if (!ClearOut(pVal)) return E_POINTER;
  if (!HasArgument(FolderName, "DecodeImap4FolderName [FolderName]")) return ReportLastError();
  *pVal = StringToBstr(::DecodeImapFolderName(BstrToString(FolderName, 65001).c_str()).c_str(), 65001);
  return S_OK;
}

HRESULT CMailClient::GetCategories(IMailInfo* oInfo, ICategoryCollection** pVal) {
  if (!ClearOut(pVal)) return E_POINTER;
  if (!Guard() || !HasArgument(oInfo, "GetCategories [oInfo]")) return ReportLastError();
  if (!RequireEwsOrGraph()) return ReportLastError();
  return Done(*this, FailNoBackEnd("GetCategories"));
}

HRESULT CMailClient::SetCategories(IMailInfo* oInfo, ICategoryCollection* oCategories) {
  if (!Guard() || !HasArgument(oInfo, "SetCategories [oInfo]") || !RequireEwsOrGraph() ||
      !HasArgument(oCategories, "oCategories"))
    return ReportLastError();
  return Done(*this, FailNoBackEnd("SetCategories"));
}

HRESULT CMailClient::GetFollowUpFlag(IMailInfo* oInfo, BSTR* pVal) {
  if (!ClearOut(pVal)) return E_POINTER;
  if (!Guard() || !HasArgument(oInfo, "GetFollowUpFlag [oInfo]")) return ReportLastError();
  if (!RequireEwsOrGraph()) return ReportLastError();
  return Done(*this, FailNoBackEnd("GetFollowUpFlag"));
}

HRESULT CMailClient::SetFollowUpFlag(IMailInfo* oInfo, BSTR FollowUpFlag) {
  if (!Guard() || !HasArgument(oInfo, "SetFollowUpFlag [oInfo]") || !RequireEwsOrGraph() ||
      !HasArgument(FollowUpFlag, "FollowUpFlag"))
    return ReportLastError();
  return Done(*this, FailNoBackEnd("SetFollowUpFlag"));
}
