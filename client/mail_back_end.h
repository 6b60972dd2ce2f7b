// One protocol's side of every connection operation of the client. The
// client checks the connection and the arguments, then hands the operation
// to the back end that MailServer.Protocol of its server copy chooses; a
// back end does the protocol's work through its BackEndSession and answers
// what the protocol cannot do with that protocol's own refusal.
//
// Adding a back end: implement MailBackEnd in a pair of files of its own,
// let the client keep one instance for as long as the state it holds must
// live, and name it in the client's back-end choice (CMailClient::BackEndFor
// in client/mail_client_back_ends.cpp), the single place where a protocol
// number meets a back end. The HTTP protocols' back ends live in exchange/,
// a layer above the client that client/ may not include: the client gets
// makers for them handed in from the module at load, and the choice keeps
// one slot for each. Until a protocol has its back end it is served by
// UnbuiltBackEnd, which fails every operation naming the protocol.
//
// Every operation returns false with the error stored in the session's
// record; none raises a COM error.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "QuillpostObj.h"
#include "client/back_end_session.h"
#include "client/mail_listing_snapshot.h"
#include "client/session_state.h"
#include "frame/com_ptr.h"

namespace qp::client {

struct WaitState;
using MailList = std::vector<frame::ComPtr<IMail>>;

class MailBackEnd {
 public:
  virtual ~MailBackEnd() = default;

  // "POP3", "IMAP4", "Exchange Web Services" ...
  virtual const char* ProtocolName() const = 0;
  // Operations need an open connection (a socket) besides the settings.
  virtual bool UsesSocket() const { return true; }

  // ---- Connection ----
  // Connects with the session's settings and logs in.
  virtual bool Connect() = 0;
  virtual bool Quit() = 0;
  virtual bool Logout() = 0;
  virtual bool Noop() = 0;
  // The client's Close: lets go of what the back end keeps for the
  // connection (nothing is sent). Reached whatever the current protocol.
  virtual void Close() {}

  // ---- Listing, count and search ----
  // Fills the state's mail list anew (the client cleared it).
  virtual bool ListMails(const GetMailInfosSnapshot& filter) = 0;
  virtual bool GetMailCount(LONG* count) = 0;
  // Fills the state's search results with the matches of the criteria.
  virtual bool Search(const std::string& criteria) = 0;

  // ---- Retrieval ----
  // The raw bytes of the message (or its header block) that info names;
  // operation names the client's method in errors.
  virtual bool Retrieve(IMailInfo* info, bool headerOnly, const char* operation, std::string* data) = 0;
  // Downloaded bytes carry the protocol's dot-stuffing, to be removed.
  virtual bool StuffsDots() { return false; }
  // Listed messages belong to a folder (their source folder is marked).
  virtual bool HasFolders() const { return true; }
  // FetchMails is refused before it starts (nothing recorded).
  virtual bool RequireFetchMails() { return true; }
  // Every message of the (loaded) mail list, in listing order.
  virtual bool FetchMails(bool headerOnly, MailList* mails) = 0;

  // ---- Message operations ----
  virtual bool Delete(IMailInfo* info) = 0;
  virtual bool Undelete(IMailInfo* info) = 0;
  virtual bool ChangeMailFlags(IMailInfo* info, BSTR flags) = 0;
  virtual bool MarkAsRead(IMailInfo* info, VARIANT_BOOL read) = 0;
  virtual bool Copy(IMailInfo* info, IImap4Folder* folder) = 0;
  virtual bool Move(IMailInfo* info, IImap4Folder* folder) = 0;
  // The client has invalidated the mail list already.
  virtual bool Expunge() = 0;
  virtual bool Reset() = 0;
  // flags and date may be empty.
  virtual bool Append(IImap4Folder* folder, std::string_view message, const std::string& flags,
                      const std::string& date) = 0;

  // ---- Folders ----
  // Refills the state's folder list (the client checked it is not current).
  virtual bool RefreshFolders() = 0;
  // The folder list is handed out flat instead of as a tree.
  virtual bool FlatFolders() const { return false; }
  virtual frame::ComPtr<IImap4Folder> CreateFolder(IImap4Folder* parent, const std::string& name) = 0;
  virtual bool DeleteFolder(IImap4Folder* folder) = 0;
  virtual bool RenameFolder(IImap4Folder* folder, const std::string& newName) = 0;
  virtual bool SelectFolder(IImap4Folder* folder) = 0;
  virtual bool SubscribeFolder(IImap4Folder* folder, bool subscribe) = 0;
  virtual bool QueryPublicFolders(VARIANT* out) = 0;

  // ---- Categories and the follow-up flag ----
  // The protocol has categories and follow-up flags; otherwise its refusal.
  virtual bool RequireCategories() = 0;
  virtual bool GetCategories(IMailInfo* info, ICategoryCollection** out) = 0;
  virtual bool SetCategories(IMailInfo* info, ICategoryCollection* categories) = 0;
  virtual bool GetFollowUpFlag(IMailInfo* info, BSTR* out) = 0;
  virtual bool SetFollowUpFlag(IMailInfo* info, BSTR flag) = 0;

  // ---- The new-mail wait (threading: client/new_mail_wait.cpp) ----
  // The protocol can wait for new mail; otherwise its refusal.
  virtual bool RequireWait() = 0;
  // Starts the server-side wait and, through the session, its worker.
  virtual bool StartWait(WaitState& state) = 0;
  // One step of the worker; false ends the worker.
  virtual bool WaitStep(WaitState& state) = 0;
  // The host ends the wait (readReply: its answer is read here, else by
  // the worker); renewing: the worker is renewing it and ends it itself.
  virtual bool EndWait(WaitState& state, bool readReply, bool renewing) = 0;
  // The worker's last step once stopped: reads the end the host asked for.
  virtual void FinishWait(WaitState& state) = 0;
};

// The category requests of Exchange Web Services, which a host may send
// whatever the server's protocol: the client hands them to the EWS back
// end directly.
class EwsCategoryRequests {
 public:
  virtual bool GetEwsCategories(IMailInfo* info, ICategoryCollection** out) = 0;
  virtual bool UpdateEwsCategories(IMailInfo* info, ICategoryCollection* categories) = 0;

 protected:
  ~EwsCategoryRequests() = default;
};

// The refusal of QueryEWSPublicFolders by every protocol without public
// folders; false.
bool RefusePublicFolders(BackEndSession& session);

}  // namespace qp::client
