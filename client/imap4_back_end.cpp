/*
 * Maps the mail back end's operations onto free functions that speak IMAP through one dialogue,
 * imap_, and passes their results back. Connect hands this object to ConnectLineServer as the
 * provider of the greeting, STARTTLS and login steps; Login hands it on to RunLogin as the
 * provider of the login mechanisms. Logout, Append and SelectFolder clear cached session state
 * before they call their function, so the order of those lines matters.
 */
#include "client/imap4_back_end.h"

#include "client/imap_append.h"
#include "client/imap_folders.h"
#include "client/imap_idle.h"
#include "client/mail_listing.h"
#include "client/mail_retrieve.h"
#include "client/message_ops.h"
#include "client/quit_logout.h"

namespace qp::client {

bool Imap4BackEnd::Connect() {
  return ConnectLineServer(session_, false, *this);
}

bool Imap4BackEnd::CheckGreeting() {
  Reply reply;
  // The server sends its greeting unasked, before any command, so it is read under the untagged
  // mark "*" and not under a tag of ours.
  if (!imap_.Read("*", &reply)) return false;
  // A greeting that arrived but is not accepted goes to RefuseReply, whose result is returned; a
  // failed read has already left above.
  return ImapOk(reply.status) || session_.RefuseReply(reply);
}

bool Imap4BackEnd::RequestStartTls() {
  Reply reply;
  // Only asks the server for TLS; the handshake is not started here.
  return imap_.RunOk(imap_.NextTag(), "STARTTLS", &reply);
}

bool Imap4BackEnd::Login() {
  // The delimiter is queried only once the login has succeeded, and a failed query fails the whole
  // login even though the credentials were accepted.
  return RunLogin(session_, *this) && ImapQueryDelimiter(imap_);
}

bool Imap4BackEnd::LoginPlain(const std::string& user, const std::string& password) {
  return ImapLoginPlain(imap_, user, password);
}

bool Imap4BackEnd::LoginCramMd5(const std::string& user, const std::string& password) {
  return ImapLoginCramMd5(imap_, user, password);
}

bool Imap4BackEnd::LoginNtlm(const std::string& user, const std::string& password) {
  return ImapLoginNtlm(imap_, user, password);
}

bool Imap4BackEnd::LoginXOAuth2(const std::string& user, const std::string& password) {
  return ImapLoginXOAuth2(imap_, user, password);
}

bool Imap4BackEnd::Quit() { return ImapQuit(imap_); }

bool Imap4BackEnd::Logout() {
  // Cleared before the logout is tried, so an old listing does not stay valid when the logout
  // fails.
  session_.State().mailListValid = false;
  return ImapLogout(imap_);
}

bool Imap4BackEnd::Noop() { return ImapNoop(imap_); }
bool Imap4BackEnd::ListMails(const GetMailInfosSnapshot& filter) { return ImapListMails(imap_, filter); }
bool Imap4BackEnd::GetMailCount(LONG* count) { return ImapGetMailCount(imap_, count); }
bool Imap4BackEnd::Search(const std::string& criteria) { return ImapUidSearch(imap_, criteria); }

bool Imap4BackEnd::Retrieve(IMailInfo* info, bool headerOnly, const char* operation, std::string* data) {
  return ImapRetrieve(imap_, info, headerOnly, operation, data);
}

bool Imap4BackEnd::FetchMails(bool headerOnly, MailList* mails) { return ImapFetchMails(imap_, headerOnly, mails); }
bool Imap4BackEnd::Delete(IMailInfo* info) { return ImapDelete(imap_, info); }
bool Imap4BackEnd::Undelete(IMailInfo* info) { return ImapUndelete(imap_, info); }
bool Imap4BackEnd::ChangeMailFlags(IMailInfo* info, BSTR flags) { return ImapChangeMailFlags(imap_, info, flags); }
bool Imap4BackEnd::MarkAsRead(IMailInfo* info, VARIANT_BOOL read) { return ImapMarkAsRead(imap_, info, read); }
bool Imap4BackEnd::Copy(IMailInfo* info, IImap4Folder* folder) { return ImapCopy(imap_, info, folder); }
bool Imap4BackEnd::Move(IMailInfo* info, IImap4Folder* folder) { return ImapMove(imap_, info, folder); }
bool Imap4BackEnd::Expunge() { return ImapExpunge(imap_); }
bool Imap4BackEnd::Reset() { return ImapReset(imap_); }

bool Imap4BackEnd::Append(IImap4Folder* folder, std::string_view message, const std::string& flags,
                          const std::string& date) {
  // The listing and the selection are given up before the append is tried, so neither is relied on
  // after a failure.
  session_.State().mailListValid = false;
  session_.State().folderSelected = false;
  return ImapAppend(imap_, folder, message, flags, date);
}

bool Imap4BackEnd::RefreshFolders() { return ImapRefreshFolderList(session_, imap_); }

frame::ComPtr<IImap4Folder> Imap4BackEnd::CreateFolder(IImap4Folder* parent, const std::string& name) {
  return ImapCreateFolder(session_, imap_, parent, name);
}

bool Imap4BackEnd::DeleteFolder(IImap4Folder* folder) { return ImapDeleteFolder(session_, imap_, folder); }

bool Imap4BackEnd::RenameFolder(IImap4Folder* folder, const std::string& newName) {
  return ImapRenameFolder(session_, imap_, folder, newName);
}

bool Imap4BackEnd::SelectFolder(IImap4Folder* folder) {
  SessionState& state = session_.State();
  // All three are cleared first because in IMAP a failed SELECT leaves no mailbox selected: the
  // former folder must not pass for the current one afterwards.
  state.mailListValid = false;
  state.folderSelected = false;
  state.selectedFolderIsPublic = false;
  return ImapSelectFolder(session_, imap_, folder);
}

bool Imap4BackEnd::SubscribeFolder(IImap4Folder* folder, bool subscribe) {
  // subscribe picks the direction; false asks for the subscription to be removed.
  return ImapSetSubscribed(session_, imap_, folder, subscribe);
}

bool Imap4BackEnd::RequireCategories() {
  // Sends nothing to the server. The refusal is recorded locally with the code BAD, in the form of
  // a server's answer, so that callers find an error text as they would after a real refusal.
  session_.SetServerRefusal("BAD", "Mail Server: BAD IMAP4 protocol doesn't support the operation!\r\n");
  return false;
}

// The caller owns the WaitState and passes it to each of the wait methods; this class keeps no
// wait state of its own.
bool Imap4BackEnd::StartWait(WaitState& state) { return ImapStartIdle(imap_, state); }
bool Imap4BackEnd::WaitStep(WaitState& state) { return ImapIdleStep(imap_, state); }

bool Imap4BackEnd::EndWait(WaitState& state, bool readReply, bool renewing) {
  return ImapEndIdle(imap_, state, readReply, renewing);
}

void Imap4BackEnd::FinishWait(WaitState& state) { ImapFinishIdle(imap_, state); }

}  // namespace qp::client
