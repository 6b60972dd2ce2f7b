/*
 * Adapts the WebDAV request functions to the back-end interface the client calls. The operations
 * share one context, whose cookies Connect clears, and the folder list kept in the session's
 * state. Append, copy and move also share the item names held here. Most methods only pass their
 * arguments on; connecting, listing folders and appending add steps of their own.
 */
#include "exchange/webdav_back_end.h"

#include "client/http_back_end_makers.h"
#include "exchange/http_event_pump.h"
#include "client/mail_retrieve.h"
#include "exchange/com_text.h"
#include "exchange/folder_choice.h"
#include "exchange/webdav_folders.h"
#include "exchange/webdav_item_changes.h"
#include "exchange/webdav_listing.h"
#include "exchange/webdav_login.h"
#include "exchange/webdav_wait.h"
#include "exchange/webdav_retrieve.h"

namespace qp::exchange {

// The old list is cleared before the walk, and cleared again if the walk fails, so that a partly
// read tree is not kept. folderListValid follows the result, which makes an empty list after a
// failure distinct from an account without folders.
bool WebDavBackEnd::ListFolders(int flags) {
  client::SessionState& state = session_.State();
  state.folderList.clear();
  state.delimiter = '/';
  bool ok = WebDavListFolders(dav_, flags);
  state.folderListValid = ok;
  if (!ok) state.folderList.clear();
  return ok;
}

bool WebDavBackEnd::Connect() {
  // Cookies of an earlier connection would otherwise go along with the first walk.
  dav_.cookies.clear();
  if (ListFolders(kHttpFireConnected)) return true;
  // Only 440 leads on to the form login. Another code stays in the error record as the reason the
  // connection failed.
  if (session_.ServerCode() != "440") return false;
  // The server's web access wants its login form first.
  session_.SetError("", 0, "", false);
  if (!ExchangeFormLogin(dav_, session_.Server())) return false;
  // The first walk already asked for the connection events, so the repeated one passes no flags.
  return ListFolders(0);
}

bool WebDavBackEnd::RefreshFolders() { return ListFolders(0); }

frame::ComPtr<IImap4Folder> WebDavBackEnd::CreateFolder(IImap4Folder* parent, const std::string& name) {
  return WebDavCreateFolder(dav_, parent, name);
}

bool WebDavBackEnd::DeleteFolder(IImap4Folder* folder) { return WebDavDeleteFolder(dav_, folder); }

bool WebDavBackEnd::RenameFolder(IImap4Folder* folder, const std::string& name) {
  return WebDavRenameFolder(dav_, folder, name);
}

bool WebDavBackEnd::ListMails(const client::GetMailInfosSnapshot& filter) { return WebDavListMails(dav_, filter); }

bool WebDavBackEnd::GetMailCount(LONG* count) { return WebDavGetMailCount(dav_, count); }

bool WebDavBackEnd::StartWait(client::WaitState& state) { return WebDavStartWait(dav_, state); }
bool WebDavBackEnd::WaitStep(client::WaitState& state) { return WebDavPollStep(dav_, state); }
// The two flags of the interface play no part here; the wait ends the same way whatever they are.
bool WebDavBackEnd::EndWait(client::WaitState& state, bool, bool) { return WebDavEndWait(dav_, state); }
bool WebDavBackEnd::Retrieve(IMailInfo* info, bool headerOnly, const char*, std::string* data) {
  return WebDavGetMail(dav_, info, headerOnly, data);
}

bool WebDavBackEnd::FetchMails(bool headerOnly, client::MailList* mails) {
  return client::FetchOneByOne(*this, session_, headerOnly, mails);
}

// The client's own bookkeeping: the folder's href names it in the next
// listing.
bool WebDavBackEnd::SelectFolder(IImap4Folder* folder) {
  // No request is sent, so success does not show that the folder exists on the server.
  ChooseFolder(session_.State(), folder);
  return true;
}

bool WebDavBackEnd::Delete(IMailInfo* info) { return WebDavDelete(dav_, info); }
bool WebDavBackEnd::MarkAsRead(IMailInfo* info, VARIANT_BOOL read) { return WebDavMarkAsRead(dav_, info, read); }
bool WebDavBackEnd::Copy(IMailInfo* info, IImap4Folder* folder) { return WebDavCopy(dav_, names_, info, folder); }
bool WebDavBackEnd::Move(IMailInfo* info, IImap4Folder* folder) { return WebDavMove(dav_, names_, info, folder); }

bool WebDavBackEnd::Append(IImap4Folder* folder, std::string_view message, const std::string&, const std::string&) {
  // Done before the upload, so the cached listing is dropped even when the append fails.
  ForgetListing(session_.State());
  if (!WebDavAppend(dav_, names_, folder, message)) return false;
  // The upload is complete: one event with the whole length.
  LONG length = static_cast<LONG>(message.size());
  // A cancel here returns false although the message has already been uploaded, so a caller that
  // simply repeats the append may store it twice.
  return !session_.SendingDataStreamCancelled(length, length);
}

std::unique_ptr<client::MailBackEnd> MakeWebDavBackEnd(client::HttpSession& session) {
  return std::make_unique<WebDavBackEnd>(session);
}

void InstallWebDavBackEnd() { client::InstallHttpBackEndMaker(3, &MakeWebDavBackEnd); }

}  // namespace qp::exchange
