/*
 * Maps the back end's operations onto POP3. Supported ones pass the shared session to functions
 * that do the work; folder, search, category and wait requests are refused locally with an error
 * worded like a server's -ERR, and nothing is sent. The greeting saved while connecting is used
 * again at login.
 */
#include "client/pop3_back_end.h"

#include "base/format_string.h"
#include "client/mail_listing.h"
#include "client/mail_retrieve.h"
#include "client/message_ops.h"
#include "client/quit_logout.h"

namespace qp::client {

// Returns false, so that a caller can record the error and fail in one statement.
bool Pop3BackEnd::Refuse(const char* operation) {
  session_.SetServerRefusal(
      "-ERR", FormatString("Mail Server: -ERR POP3 protocol doesn't support the operation(%s)!\r\n", operation));
  return false;
}

bool Pop3BackEnd::Connect() {
  return ConnectLineServer(session_, true, *this);
}

bool Pop3BackEnd::CheckGreeting() {
  Reply reply;
  if (!session_.ReadReply(true, "*", &reply)) return false;
  // Kept before the check because the APOP login needs it later: APOP digests the timestamp of the
  // greeting together with the password.
  greeting_ = reply.text;
  return Pop3Positive(reply.text) || session_.RefuseReply(reply);
}

bool Pop3BackEnd::RequestStartTls() {
  Reply reply;
  if (!session_.SendCommand("STLS\r\n") || !session_.ReadReply(true, nullptr, &reply)) return false;
  // TLS may begin only after a positive answer; after a refusal the server still expects plain
  // text.
  return Pop3Positive(reply.status) || session_.RefuseReply(reply);
}

bool Pop3BackEnd::Login() {
  // A failed login leaves the folder naming in the state as it was.
  if (!RunLogin(session_, *this)) return false;
  // POP3 has no hierarchy: the folder naming of the state goes back to its
  // default.
  session_.State().escapeBackslash = false;
  session_.State().delimiter = '/';
  return true;
}

bool Pop3BackEnd::LoginPlain(const std::string& user, const std::string& password) {
  return Pop3LoginPlain(session_, user, password);
}

bool Pop3BackEnd::LoginCramMd5(const std::string& user, const std::string& password) {
  // POP3 uses APOP in this place, the challenge being the greeting saved by CheckGreeting, so the
  // connection must have been greeted first.
  return Pop3LoginApop(session_, greeting_, user, password);
}

bool Pop3BackEnd::LoginNtlm(const std::string& user, const std::string& password) {
  return Pop3LoginNtlm(session_, tags_, user, password);
}

bool Pop3BackEnd::LoginXOAuth2(const std::string& user, const std::string& password) {
  return Pop3LoginXOAuth2(session_, user, password);
}

bool Pop3BackEnd::Quit() { return Pop3Quit(session_); }
bool Pop3BackEnd::Noop() { return Pop3Noop(session_); }
// The snapshot of listing options has no effect here.
bool Pop3BackEnd::ListMails(const GetMailInfosSnapshot&) { return Pop3ListMails(session_); }
bool Pop3BackEnd::GetMailCount(LONG* count) { return Pop3GetMailCount(session_, count); }

bool Pop3BackEnd::Search(const std::string&) {
  session_.SetError("-ERR", 0x80020009u,
                    "Mail Server: -ERR POP3 protocol doesn't support the operation(SearchMail)!\r\n", true);
  return false;
}

bool Pop3BackEnd::Retrieve(IMailInfo* info, bool headerOnly, const char*, std::string* data) {
  return Pop3Retrieve(session_, info, headerOnly, data);
}

bool Pop3BackEnd::FetchMails(bool headerOnly, MailList* mails) {
  return FetchOneByOne(*this, session_, headerOnly, mails);
}

bool Pop3BackEnd::Delete(IMailInfo* info) { return Pop3Delete(session_, info); }
bool Pop3BackEnd::Reset() { return Pop3Reset(session_); }

bool Pop3BackEnd::RefreshFolders() {
  // Emptied before the refusal, so no folders of an earlier listing remain in the state.
  session_.State().folderList.clear();
  return Refuse("IMAP4Folders");
}

frame::ComPtr<IImap4Folder> Pop3BackEnd::CreateFolder(IImap4Folder*, const std::string&) {
  Refuse("CreateFolder");
  // The empty pointer is the sign of failure; the reason is in the session.
  return {};
}

bool Pop3BackEnd::RequireCategories() {
  session_.SetServerRefusal("-ERR", "Mail Server: -ERR POP3 protocol doesn't support the operation!\r\n");
  return false;
}

// WaitNewEmail asks this before it starts a wait, so the false result ends the call before a wait
// state or worker thread exists.
bool Pop3BackEnd::RequireWait() {
  session_.SetServerRefusal("-ERR", "Mail Server: -ERR POP3 protocol doesn't support the operation(IDLE)!\r\n");
  return false;
}

}  // namespace qp::client
