/*
 * Answers mail operations for three HTTP protocols without talking to a server: a request usually
 * ends with an error stored in the session and a false result. Fail serves operations the protocol
 * has and stores error 50; Refuse and RefuseWith serve those it lacks and store a 500 text worded
 * like a server's reply. The UnbuiltProtocol tables hold what differs between the protocols, and
 * the methods branch on them. Some methods also reset session state before they fail.
 */
#include "client/unbuilt_back_end.h"

#include "base/format_string.h"
#include "client/mail_retrieve.h"
#include "client/message_ops.h"

namespace qp::client {
namespace {

constexpr DWORD kNotSupported = 50;
constexpr char kHttpProtocols[] = "Ms Graph API, Exchange Web Service or WebDAV";

}  // namespace

// Without refusal texts the category, wait and fetch checks pass for this protocol, and the
// requests themselves then fail with error 50.
const UnbuiltProtocol kUnbuiltEws = {"Exchange Web Services", true, false, false, nullptr, nullptr, nullptr};
const UnbuiltProtocol kUnbuiltWebDav = {"Exchange WebDAV", false, false, true,
                                        "Mail Server: 500 WebDAV protocol doesn't support the operation!\r\n",
                                        nullptr, nullptr};
const UnbuiltProtocol kUnbuiltGraph = {
    "Microsoft Graph", false, true, false, nullptr,
    "Mail Server: 500 Ms Graph API protocol doesn't support the operation(IDLE)!\r\n",
    "Mail Server: 500 Ms Graph API doesn't support this method!"};

bool UnbuiltBackEnd::Fail(const char* operation) {
  session_.SetError(nullptr, kNotSupported,
                    FormatString("The %s protocol has no back end for the operation(%s) in this build.\r\n"
                                 "NativeErrorCode: %d\r\n",
                                 session_.ProtocolName(), operation, static_cast<int>(kNotSupported)),
                    true);
  return false;
}

bool UnbuiltBackEnd::Refuse(const char* operation) {
  session_.SetServerRefusal(
      "500", FormatString("Mail Server: 500 %s protocol doesn't support the operation(%s)!\r\n", kHttpProtocols,
                          operation));
  return false;
}

bool UnbuiltBackEnd::RefuseWith(const char* text) {
  session_.SetServerRefusal("500", text);
  return false;
}

bool UnbuiltBackEnd::Logout() {
  session_.State().mailListValid = false;
  return true;
}

bool UnbuiltBackEnd::Search(const std::string&) {
  // The number is DISP_E_EXCEPTION, and the text lacks the word "protocol" after the names, so
  // Refuse cannot stand in here.
  session_.SetError("500", 0x80020009u,
                    FormatString("Mail Server: 500 %s doesn't support the operation(SearchMail)!\r\n", kHttpProtocols),
                    true);
  return false;
}

bool UnbuiltBackEnd::RequireFetchMails() {
  // Only the Graph table has this text, so the check passes for the other two protocols.
  if (!protocol_.fetchRefusal) return true;
  session_.SetError("500", 0, protocol_.fetchRefusal, false);
  return false;
}

bool UnbuiltBackEnd::FetchMails(bool headerOnly, MailList* mails) {
  if (protocol_.fetchOneByOne) return FetchOneByOne(*this, session_, headerOnly, mails);
  return Fail("FetchMails");
}

bool UnbuiltBackEnd::MarkAsRead(IMailInfo* info, VARIANT_BOOL read) {
  return ReadStateIs(info, read) || Fail("MarkAsRead");
}

bool UnbuiltBackEnd::Append(IImap4Folder*, std::string_view, const std::string&, const std::string&) {
  session_.State().mailListValid = false;
  session_.State().folderSelected = false;
  return Fail("Append");
}

bool UnbuiltBackEnd::RefreshFolders() {
  session_.State().folderList.clear();
  return Fail("IMAP4Folders");
}

frame::ComPtr<IImap4Folder> UnbuiltBackEnd::CreateFolder(IImap4Folder*, const std::string&) {
  // Fail stores the error; the empty pointer is how the caller sees the failure.
  Fail("CreateFolder");
  return {};
}

bool UnbuiltBackEnd::SelectFolder(IImap4Folder*) {
  SessionState& state = session_.State();
  // Cleared although the call fails: afterwards no folder counts as selected and the mail list is
  // no longer valid.
  state.mailListValid = false;
  state.folderSelected = false;
  state.selectedFolderIsPublic = false;
  return Fail("SelectFolder");
}

bool UnbuiltBackEnd::SubscribeFolder(IImap4Folder*, bool subscribe) {
  session_.SetServerRefusal("500", FormatString("Mail Server: 500 %s doesn't support the operation(%s)!\r\n",
                                                kHttpProtocols, subscribe ? "Subscribe" : "Unsubscribe"));
  return false;
}

bool UnbuiltBackEnd::QueryPublicFolders(VARIANT*) {
  return protocol_.publicFolders ? Fail("QueryEWSPublicFolders") : RefusePublicFolders(session_);
}

// RefuseWith returns false, so a refusal text makes the whole expression false; with null the
// check passes and the session's error is left alone.
bool UnbuiltBackEnd::RequireCategories() { return !protocol_.categoriesRefusal || RefuseWith(protocol_.categoriesRefusal); }

bool UnbuiltBackEnd::RequireWait() { return !protocol_.waitRefusal || RefuseWith(protocol_.waitRefusal); }

bool UnbuiltBackEnd::EndWait(WaitState&, bool, bool) {
  return protocol_.waitRefusal ? RefuseWith(protocol_.waitRefusal) : Fail("CancelWaitEmail");
}

}  // namespace qp::client
