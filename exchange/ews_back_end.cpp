/*
 * Carries out the mail client's operations over Exchange Web Services by handing them to Ews
 * functions with the shared session. What remains here is the bookkeeping around those calls: the
 * folder list and its valid flag, the public folder list, the listing dropped before an upload,
 * and the single progress event after a transfer. InstallEwsBackEnd registers the maker that
 * creates an instance for a session.
 */
#include "exchange/ews_back_end.h"

#include "client/http_back_end_makers.h"
#include "client/imap4_folder_tree.h"
#include "exchange/com_text.h"
#include "exchange/ews_batch_fetch.h"
#include "exchange/ews_categories.h"
#include "exchange/ews_folder_changes.h"
#include "exchange/ews_folders.h"
#include "exchange/ews_item_changes.h"
#include "exchange/ews_listing.h"
#include "exchange/ews_retrieve.h"
#include "exchange/ews_wait.h"
#include "exchange/folder_choice.h"
#include "exchange/http_event_pump.h"

namespace qp::exchange {

bool EwsBackEnd::Connect() {
  client::SessionState& state = session_.State();
  state.folderList.clear();
  state.delimiter = '/';
  bool ok = EwsListFolders(session_, false, kHttpFireConnected);
  state.folderListValid = ok;
  // A listing that broke off may have left some folders behind, so they are dropped.
  if (!ok) state.folderList.clear();
  return ok;
}

bool EwsBackEnd::RefreshFolders() {
  client::SessionState& state = session_.State();
  state.folderList.clear();
  // Passes 0 where Connect passes kHttpFireConnected; the flag follows the result, so a failed
  // refresh marks the list invalid.
  state.folderListValid = EwsListFolders(session_, false, 0);
  return state.folderListValid;
}

bool EwsBackEnd::QueryPublicFolders(VARIANT* out) {
  client::FolderList& list = session_.State().publicFolderList;
  list.clear();
  if (!EwsListFolders(session_, true, 0)) return false;
  bool built = BuildFolderTree(list, "", out);
  // The list serves only as a workspace for the tree, so it is emptied whether or not the build
  // succeeded.
  list.clear();
  if (!built) session_.SetNativeError(static_cast<DWORD>(E_OUTOFMEMORY), "QueryEWSPublicFolders");
  return built;
}

bool EwsBackEnd::GetMailCount(LONG* count) { return EwsGetMailCount(session_, count); }

bool EwsBackEnd::ListMails(const client::GetMailInfosSnapshot& filter) { return EwsListMails(session_, filter); }

// The data is complete before the event goes out, so a cancel gives false with *data filled; a
// 5000-byte message reports 5000 of 5000.
bool EwsBackEnd::Retrieve(IMailInfo* info, bool headerOnly, const char*, std::string* data) {
  if (!EwsGetMail(session_, info, headerOnly, data)) return false;
  if (headerOnly) return true;
  // The whole message is in: one progress event with its full length.
  LONG length = static_cast<LONG>(data->size());
  // A cancel there is in the client's cancelled flag.
  return !session_.ReceivingDataStreamCancelled(info, length, length);
}

bool EwsBackEnd::SelectFolder(IImap4Folder* folder) {
  // Works on the session state alone, and no failure is reported from here.
  ChooseFolder(session_.State(), folder);
  return true;
}

bool EwsBackEnd::FetchMails(bool headerOnly, client::MailList* mails) {
  return EwsFetchMails(session_, headerOnly, mails);
}

bool EwsBackEnd::Delete(IMailInfo* info) { return EwsDelete(session_, info); }
bool EwsBackEnd::MarkAsRead(IMailInfo* info, VARIANT_BOOL read) { return EwsMarkAsRead(session_, info, read); }
bool EwsBackEnd::Copy(IMailInfo* info, IImap4Folder* folder) { return EwsCopy(session_, info, folder); }
bool EwsBackEnd::Move(IMailInfo* info, IImap4Folder* folder) { return EwsMove(session_, info, folder); }

bool EwsBackEnd::Append(IImap4Folder* folder, std::string_view message, const std::string&, const std::string&) {
  // Dropped before the upload, so the old listing is gone even when the upload fails or is
  // cancelled.
  ForgetListing(session_.State());
  if (!EwsAppend(session_, folder, message)) return false;
  // The upload is complete: one event with the whole length.
  LONG length = static_cast<LONG>(message.size());
  // A cancel at this point gives false after the upload has finished, so false does not prove that
  // nothing was stored.
  return !session_.SendingDataStreamCancelled(length, length);
}

frame::ComPtr<IImap4Folder> EwsBackEnd::CreateFolder(IImap4Folder* parent, const std::string& name) {
  return EwsCreateFolder(session_, parent, name);
}
bool EwsBackEnd::DeleteFolder(IImap4Folder* folder) { return EwsDeleteFolder(session_, folder); }
bool EwsBackEnd::RenameFolder(IImap4Folder* folder, const std::string& name) {
  return EwsRenameFolder(session_, folder, name);
}

bool EwsBackEnd::GetCategories(IMailInfo* info, ICategoryCollection** out) {
  return EwsGetCategories(session_, info, out);
}
bool EwsBackEnd::SetCategories(IMailInfo* info, ICategoryCollection* categories) {
  return EwsSetCategories(session_, info, categories);
}
bool EwsBackEnd::GetFollowUpFlag(IMailInfo* info, BSTR* out) { return EwsGetFollowUpFlag(session_, info, out); }
bool EwsBackEnd::SetFollowUpFlag(IMailInfo* info, BSTR flag) { return EwsSetFollowUpFlag(session_, info, flag); }

// One WaitState passes through start, steps and end; EndWait leaves its two flags unused.
bool EwsBackEnd::StartWait(client::WaitState& state) { return EwsStartWait(session_, state); }
bool EwsBackEnd::WaitStep(client::WaitState& state) { return EwsPollStep(session_, state); }
bool EwsBackEnd::EndWait(client::WaitState& state, bool, bool) { return EwsEndWait(session_, state); }

std::unique_ptr<client::MailBackEnd> MakeEwsBackEnd(client::HttpSession& session) {
  return std::make_unique<EwsBackEnd>(session);
}

// The maker is filed under 2, the value of ExchangeEWS among the host header's protocols.
void InstallEwsBackEnd() { client::InstallHttpBackEndMaker(2, &MakeEwsBackEnd); }

}  // namespace qp::exchange
