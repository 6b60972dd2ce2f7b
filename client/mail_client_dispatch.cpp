// The connection operations of IMailClient: guard, argument checks, then
// the back end of the server's protocol, and the answer made for the host.
#include <cstdlib>
#include <string_view>

#include "base/byte_variant.h"
#include "base/format_string.h"
#include "base/string_convert.h"
#include "client/mail_client.h"
#include "client/imap4_folder_array.h"
#include "client/imap4_folder_tree.h"
#include "client/imap_command_text.h"
#include "client/imap_append.h"
#include "client/imap_folder_name.h"
#include "client/mail_listing.h"
#include "client/mail_retrieve.h"
#include "client/message_ops.h"
#include "client/queue_handoff.h"

namespace {

// Every failure leaves through ReportLastError, which builds the status from the error record and
// raises the error info. Whoever returns false must therefore have filled the record first, or the
// host is told about an older error.
HRESULT Done(CMailClient& client, bool ok) { return ok ? S_OK : client.ReportLastError(); }

// Runs before any other check, so a call that fails later still leaves the host a null result
// instead of an unset pointer. A null out pointer gives false, which the callers answer with
// E_POINTER without touching the error record.
template <class T>
bool ClearOut(T** out) {
  if (out) *out = nullptr;
  return out != nullptr;
}

// VariantInit only marks the variant empty and frees nothing, so an out variant may arrive
// uninitialized. The list methods below rely on this when they pass a bare local VARIANT.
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
  // The search covers SysStringLen characters, so a forbidden character behind an embedded null is
  // still found. "Inbox/2024" is refused for its slash; a null pointer, an empty name and a name
  // that starts with a null character all fail before the search.
  if (!name || !*name || std::u16string_view(name, SysStringLen(name)).find_first_of(u"<>:\"/\\|?*") !=
                                std::u16string_view::npos) {
    client.SetNativeError(qp::client::kCommandTextRefused, label);
    return false;
  }
  // This step records its own error under the same label and fills utf8, the form in which the
  // callers hand the name to the back end.
  return qp::client::RequireCommandBstr(client, name, label, utf8);
}

}  // namespace

// The message bytes of Append's data (freed however the call ends).
struct AppendData {
  // bytes starts null, and free accepts null, so leaving before VariantToBytes has run is fine.
  // The buffer must outlive the back end's call, because Append gets only a view of it.
  ~AppendData() { std::free(bytes); }
  BYTE* bytes = nullptr;
  DWORD count = 0;
};

// Appends with empty flag and date texts; AppendEx is the same path with both filled in.
HRESULT CMailClient::Append(IImap4Folder* oFolder, VARIANT data) {
  AppendData message;
  // The conditional turns the result of VariantToBytes into a pointer that HasArgument can test:
  // this stands for success, null for failure. Data that can't be converted is so recorded as
  // ERROR_INVALID_PARAMETER like a missing argument. The conversion comes last, so nothing is
  // allocated when the guard or the folder check fails.
  if (!Guard() || !HasArgument(oFolder, "Append [oFolder]") ||
      !HasArgument(VariantToBytes(&data, &message.bytes, &message.count) ? this : nullptr, "Append [data]"))
    return ReportLastError();
  return Done(*this, BackEnd().Append(oFolder, std::string_view(reinterpret_cast<char*>(message.bytes), message.count),
                                      "", ""));
}

HRESULT CMailClient::AppendEx(IImap4Folder* oFolder, VARIANT data, BSTR Flags, DATE MailDateTime) {
  AppendData message;
  std::string flags;
  // Flags becomes part of a command, so it passes the command text check before the back end is
  // reached. The data and folder errors carry the same "Append" labels as the shorter method.
  if (!Guard() || !HasArgument(oFolder, "Append [oFolder]") ||
      !HasArgument(VariantToBytes(&data, &message.bytes, &message.count) ? this : nullptr, "Append [data]") ||
      !qp::client::RequireCommandBstr(*this, Flags, "AppendEx [Flags]", &flags))
    return ReportLastError();
  return Done(*this, BackEnd().Append(oFolder, std::string_view(reinterpret_cast<char*>(message.bytes), message.count),
                                      flags, qp::client::AppendDateText(MailDateTime)));
}

HRESULT CMailClient::ChangeMailFlags(IMailInfo* oInfo, BSTR Flags) {
  if (!Guard() || !HasArgument(oInfo, "ChangeMailFlags [Info]")) return ReportLastError();
  return Done(*this, BackEnd().ChangeMailFlags(oInfo, Flags));
}

HRESULT CMailClient::Copy(IMailInfo* oInfo, IImap4Folder* oFolder) {
  if (!Guard() || !HasArgument(oInfo, "Copy [oInfo]") || !HasArgument(oFolder, "Copy [oFolder]"))
    return ReportLastError();
  return Done(*this, BackEnd().Copy(oInfo, oFolder));
}

// RootFolder is not checked here, so the back end has to deal with a null one. Only the new name
// is validated, and it is a single level: both slashes are among the refused characters.
HRESULT CMailClient::CreateFolder(IImap4Folder* RootFolder, BSTR FolderName, IImap4Folder** pVal) {
  if (!ClearOut(pVal)) return E_POINTER;
  std::string name;
  if (!Guard() || !CheckFolderName(*this, FolderName, "CreateFolder [FolderName]", &name)) return ReportLastError();
  // A null folder is the failure signal here in place of a bool. On success detach hands the
  // reference to the host, which then has to release it.
  qp::frame::ComPtr<IImap4Folder> folder = BackEnd().CreateFolder(RootFolder, name);
  if (!folder) return ReportLastError();
  *pVal = folder.detach();
  return S_OK;
}

HRESULT CMailClient::Delete(IMailInfo* oInfo) {
  if (!Guard() || !HasArgument(oInfo, "Delete [oInfo]")) return ReportLastError();
  return Done(*this, BackEnd().Delete(oInfo));
}

HRESULT CMailClient::DeleteFolder(IImap4Folder* oFolder) {
  if (!Guard() || !HasArgument(oFolder, "DeleteFolder [oFolder]")) return ReportLastError();
  return Done(*this, BackEnd().DeleteFolder(oFolder));
}

HRESULT CMailClient::Expunge() {
  if (!Guard()) return ReportLastError();
  // Dropped before the request and whatever its outcome, so the next listing asks the server again
  // even if the expunge fails partway.
  m_State.mailListValid = false;
  return Done(*this, BackEnd().Expunge());
}

HRESULT CMailClient::GetMail(IMailInfo* oInfo, IMail** pVal) {
  if (!ClearOut(pVal)) return E_POINTER;
  if (!Guard() || !HasArgument(oInfo, "GetMail [oInfo]")) return ReportLastError();
  std::string data;
  qp::frame::ComPtr<IMail> mail;
  // BackEnd() reads the protocol anew at each call, so the reference is kept: Retrieve and
  // StuffsDots must come from the same back end, or the data would be parsed by another protocol's
  // rule for dots.
  qp::client::MailBackEnd& backEnd = BackEnd();
  if (!backEnd.Retrieve(oInfo, false, "GetMail", &data) ||
      !qp::client::MakeMail(*this, std::move(data), backEnd.StuffsDots(), &mail))
    return ReportLastError();
  *pVal = mail.detach();
  return S_OK;
}

// Same Retrieve as GetMail, but with true for the header alone. The bytes go to the host unparsed,
// as a byte array.
HRESULT CMailClient::GetMailHeader(IMailInfo* oInfo, VARIANT* pVal) {
  if (!ClearOut(pVal)) return E_POINTER;
  if (!Guard() || !HasArgument(oInfo, "GetMailHeader [oInfo]")) return ReportLastError();
  std::string data;
  if (!BackEnd().Retrieve(oInfo, true, "GetMailHeader", &data)) return ReportLastError();
  if (qp::client::ByteArrayVariant(data, pVal)) return S_OK;
  // ByteArrayVariant leaves no error of its own to rely on here, so the failure is recorded as out
  // of memory before it is reported.
  SetNativeError(static_cast<DWORD>(E_OUTOFMEMORY), "GetMailHeader");
  return ReportLastError();
}

// Answers from the cached list while that is valid, so two calls in a row may cost one listing.
// RefreshMailInfos, Expunge, GetMailInfoList or a changed filter makes LoadMailList ask the server
// again.
HRESULT CMailClient::GetMailInfos(VARIANT* pVal) {
  if (!ClearOut(pVal)) return E_POINTER;
  if (!Guard()) return ReportLastError();
  m_Waiting = false;
  TrimConversation();
  // ReportLastError returns DISP_E_EXCEPTION whenever a server code is set. A leftover code would
  // give a later native failure, such as a lost connection, the wrong status.
  m_ServerCode.clear();
  if (!LoadMailList() || !qp::client::MailInfoArray(*this, m_State.mailList, pVal)) return ReportLastError();
  qp::client::StampSourceFolder(m_State, *pVal);
  return S_OK;
}

// Guard has to come before the flag is cleared, since it demands m_Connected. A second Logout
// therefore fails with the not-connected error 10057 and sends nothing.
HRESULT CMailClient::Logout() {
  if (!Guard()) return ReportLastError();
  m_Connected = false;  // disconnected whatever the server answers
  return Done(*this, BackEnd().Logout());
}

HRESULT CMailClient::Quit() {
  if (!Guard()) return ReportLastError();
  m_Connected = false;  // disconnected whatever the server answers
  return Done(*this, BackEnd().Quit());
}

HRESULT CMailClient::Reset() {
  if (!Guard()) return ReportLastError();
  return Done(*this, BackEnd().Reset());
}

// The back end leaves its hits in m_State.searchResults, which serves only as a hand-over place
// between Search and MailInfoArray. The cached mail list is not used or changed here.
HRESULT CMailClient::SearchMail(BSTR Condition, VARIANT* pVal) {
  if (!ClearOut(pVal)) return E_POINTER;
  if (!Guard()) return ReportLastError();
  std::string criteria;
  if (!qp::client::BstrCommandText(Condition, &criteria)) {
    SetNativeError(qp::client::kCommandTextRefused, "SearchMail [Condition]");
    return ReportLastError();
  }
  // Cleared before the search so that no earlier hits mix in, and again after the array is built
  // so that none are kept, on failure too.
  m_State.searchResults.clear();
  bool ok = BackEnd().Search(criteria) && qp::client::MailInfoArray(*this, m_State.searchResults, pVal);
  m_State.searchResults.clear();
  if (!ok) return ReportLastError();
  qp::client::StampSourceFolder(m_State, *pVal);
  return S_OK;
}

HRESULT CMailClient::SelectFolder(IImap4Folder* oFolder) {
  if (!Guard() || !HasArgument(oFolder, "SelectFolder [oFolder]")) return ReportLastError();
  return Done(*this, BackEnd().SelectFolder(oFolder));
}

HRESULT CMailClient::SubscribeFolder(IImap4Folder* oFolder) {
  if (!Guard() || !HasArgument(oFolder, "SubscribeFolder [oFolder]")) return ReportLastError();
  return Done(*this, BackEnd().SubscribeFolder(oFolder, true));
}

// Shares the back end's SubscribeFolder with the method above; the last argument alone tells the
// two apart.
HRESULT CMailClient::UnsubscribeFolder(IImap4Folder* oFolder) {
  if (!Guard() || !HasArgument(oFolder, "UnsubscribeFolder [oFolder]")) return ReportLastError();
  return Done(*this, BackEnd().SubscribeFolder(oFolder, false));
}

HRESULT CMailClient::get_Imap4Folders(VARIANT* pVal) {
  if (!ClearOut(pVal)) return E_POINTER;
  if (!Guard() || !RefreshFolderTree()) return ReportLastError();
  // A back end with flat folders gets one plain array; otherwise the tree is built from the root,
  // whose path is the empty string. A failure in either returns E_OUTOFMEMORY directly, without an
  // error record or error info.
  if (BackEnd().FlatFolders()) return MakeFolderArray(m_State.folderList, pVal) ? S_OK : E_OUTOFMEMORY;
  return BuildFolderTree(m_State.folderList, "", pVal) ? S_OK : E_OUTOFMEMORY;
}

// No Guard, because this uses the server object passed in and needs no open connection on this
// client. An empty but non-null DownloadFolder passes the check.
HRESULT CMailClient::GetMailsByQueue(IMailServer* oServer, BSTR DownloadFolder, VARIANT_BOOL LeaveCopy) {
  if (!HasArgument(oServer, "GetMailsByQueue [oServer]") ||
      !HasArgument(DownloadFolder, "GetMailsByQueue [DownloadFolder]"))
    return ReportLastError();
  return Done(*this, qp::client::GetMailsByQueue(*this, oServer, DownloadFolder, LeaveCopy));
}

HRESULT CMailClient::RenameFolder(IImap4Folder* oFolder, BSTR NewName) {
  std::string name;
  // The name is checked before the folder, so when both are bad the host hears about NewName.
  if (!Guard() || !CheckFolderName(*this, NewName, "RenameFolder [NewName]", &name) ||
      !HasArgument(oFolder, "RenameFolder [oFolder]"))
    return ReportLastError();
  return Done(*this, BackEnd().RenameFolder(oFolder, name));
}

HRESULT CMailClient::MarkAsRead(IMailInfo* oInfo, VARIANT_BOOL Read) {
  if (!Guard() || !HasArgument(oInfo, "MarkAsRead [oInfo]")) return ReportLastError();
  return Done(*this, BackEnd().MarkAsRead(oInfo, Read));
}

// Works without a connection and sends nothing: it only marks the list stale, and the next
// LoadMailList does the work. RefreshFolders, in contrast, needs a connection and reloads at once.
HRESULT CMailClient::RefreshMailInfos() {
  m_State.mailListValid = false;
  return S_OK;
}

HRESULT CMailClient::RefreshFolders() {
  if (!Guard()) return ReportLastError();
  m_State.folderListValid = false;
  return Done(*this, RefreshFolderTree());
}

HRESULT CMailClient::Move(IMailInfo* oInfo, IImap4Folder* oFolder) {
  if (!Guard() || !HasArgument(oInfo, "Move [oInfo]") || !HasArgument(oFolder, "Move [oFolder]"))
    return ReportLastError();
  return Done(*this, BackEnd().Move(oInfo, oFolder));
}

HRESULT CMailClient::Undelete(IMailInfo* oInfo) {
  if (!Guard() || !HasArgument(oInfo, "Undelete [oInfo]")) return ReportLastError();
  return Done(*this, BackEnd().Undelete(oInfo));
}

HRESULT CMailClient::QueryEWSPublicFolders(VARIANT* pVal) {
  if (!ClearOut(pVal)) return E_POINTER;
  if (!Guard()) return ReportLastError();
  return Done(*this, BackEnd().QueryPublicFolders(pVal));
}

HRESULT CMailClient::NOOP() {
  if (!Guard()) return ReportLastError();
  return Done(*this, BackEnd().Noop());
}

HRESULT CMailClient::GetMailCount(LONG* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = 0;
  if (!Guard()) return ReportLastError();
  return Done(*this, BackEnd().GetMailCount(pVal));
}

// Always lists anew, unlike GetMailInfos, and wraps the resulting array in a collection.
HRESULT CMailClient::GetMailInfoList(IMailInfoCollection** pVal) {
  if (!ClearOut(pVal)) return E_POINTER;
  m_State.mailListValid = false;
  VARIANT list;
  HRESULT hr = GetMailInfos(&list);
  // GetMailInfos has already reported the failure, so its status is passed on as it is. A second
  // ReportLastError would find the server code cleared and turn DISP_E_EXCEPTION into the status
  // of the native code.
  if (FAILED(hr)) return hr;
  bool ok = qp::client::MailInfoCollectionOf(*this, list, pVal);
  // The array is released whether or not the collection was made, and before Done can leave with
  // an error.
  VariantClear(&list);
  return Done(*this, ok);
}

// Forces a reload, then converts the array or tree of get_Imap4Folders. A failed conversion
// returns its own status and does not pass through ReportLastError.
HRESULT CMailClient::GetFolderList(IFolderCollection** pVal) {
  if (!ClearOut(pVal)) return E_POINTER;
  m_State.folderListValid = false;
  VARIANT folders;
  HRESULT hr = get_Imap4Folders(&folders);
  if (FAILED(hr)) return hr;
  hr = FolderCollectionFromArray(folders, pVal);
  VariantClear(&folders);
  return hr;
}

HRESULT CMailClient::GetEWSPublicFolderList(IFolderCollection** pVal) {
  if (!ClearOut(pVal)) return E_POINTER;
  m_State.folderListValid = false;
  VARIANT folders;
  HRESULT hr = QueryEWSPublicFolders(&folders);
  if (FAILED(hr)) return hr;
  hr = FolderCollectionFromArray(folders, pVal);
  VariantClear(&folders);
  return hr;
}

// Goes through EwsRequests instead of BackEnd(), so the EWS requests are used whatever the
// server's Protocol says. GetCategories is the counterpart that follows the protocol.
HRESULT CMailClient::GetEWSCategories(IMailInfo* oInfo, ICategoryCollection** pVal) {
  if (!ClearOut(pVal)) return E_POINTER;
  if (!Guard() || !HasArgument(oInfo, "GetEWSCategories [oInfo]")) return ReportLastError();
  return Done(*this, EwsRequests().GetEwsCategories(oInfo, pVal));
}

HRESULT CMailClient::UpdateEWSCategories(IMailInfo* oInfo, ICategoryCollection* oCategories) {
  if (!Guard() || !HasArgument(oInfo, "UpdateEWSCategories [oInfo]") ||
      !HasArgument(oCategories, "UpdateEWSCategories [oCategories]"))
    return ReportLastError();
  return Done(*this, EwsRequests().UpdateEwsCategories(oInfo, oCategories));
}

// Downloads the messages of the current mail list in one call: LoadMailList supplies the list, the
// back end fills the local mails, and MailArray turns them into the host's array. Each step runs
// only if the one before succeeded.
HRESULT CMailClient::FetchMails(VARIANT_BOOL HeaderOnly, VARIANT* pVal) {
  if (!ClearOut(pVal)) return E_POINTER;
  if (!Guard()) return ReportLastError();
  m_Waiting = false;
  qp::client::MailBackEnd& backEnd = BackEnd();
  // Asked before the transcript is trimmed and the server code cleared, so a protocol that can't
  // do this leaves both as they were.
  if (!backEnd.RequireFetchMails()) return ReportLastError();
  TrimConversation();
  m_ServerCode.clear();
  qp::client::MailList mails;
  // HeaderOnly counts only as VARIANT_TRUE, which is -1; a host that passes 1 gets whole messages.
  bool ok = LoadMailList() && backEnd.FetchMails(HeaderOnly == VARIANT_TRUE, &mails) &&
            qp::client::MailArray(*this, mails, pVal);
  // Runs after a failure as well, since the mail list may have been loaded before a later step
  // failed.
  if (backEnd.HasFolders()) qp::client::StampSourceFolder(m_State);
  return ok ? S_OK : ReportLastError();
}

HRESULT CMailClient::SearchMailList(BSTR Condition, IMailInfoCollection** pVal) {
  if (!ClearOut(pVal)) return E_POINTER;
  VARIANT found;
  HRESULT hr = SearchMail(Condition, &found);
  // SearchMail has raised the error already; reporting it again could change the status.
  if (FAILED(hr)) return hr;
  bool ok = qp::client::MailInfoCollectionOf(*this, found, pVal);
  VariantClear(&found);
  return Done(*this, ok);
}

// A pure text conversion, so it needs no connection. A null name is refused, while an empty BSTR
// passes. 65001 is the UTF-8 code page.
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
  // Asked after the guard and the argument check, and before the request, so a protocol without
  // categories fails with the error its back end records.
  if (!BackEnd().RequireCategories()) return ReportLastError();
  return Done(*this, BackEnd().GetCategories(oInfo, pVal));
}

HRESULT CMailClient::SetCategories(IMailInfo* oInfo, ICategoryCollection* oCategories) {
  // The back end's support is tested before oCategories, so on a protocol without categories the
  // host learns that first, even if the collection is null too.
  if (!Guard() || !HasArgument(oInfo, "SetCategories [oInfo]") || !BackEnd().RequireCategories() ||
      !HasArgument(oCategories, "oCategories"))
    return ReportLastError();
  return Done(*this, BackEnd().SetCategories(oInfo, oCategories));
}

HRESULT CMailClient::GetFollowUpFlag(IMailInfo* oInfo, BSTR* pVal) {
  if (!ClearOut(pVal)) return E_POINTER;
  if (!Guard() || !HasArgument(oInfo, "GetFollowUpFlag [oInfo]")) return ReportLastError();
  if (!BackEnd().RequireCategories()) return ReportLastError();
  return Done(*this, BackEnd().GetFollowUpFlag(oInfo, pVal));
}

HRESULT CMailClient::SetFollowUpFlag(IMailInfo* oInfo, BSTR FollowUpFlag) {
  // Only a null FollowUpFlag is refused here; an empty BSTR reaches the back end. The support
  // check is shared with the categories and comes before it.
  if (!Guard() || !HasArgument(oInfo, "SetFollowUpFlag [oInfo]") || !BackEnd().RequireCategories() ||
      !HasArgument(FollowUpFlag, "FollowUpFlag"))
    return ReportLastError();
  return Done(*this, BackEnd().SetFollowUpFlag(oInfo, FollowUpFlag));
}
