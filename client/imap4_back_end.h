// IMAP4: folders, flags, search, append and IDLE over the client's
// connection, in the dialogue of client/imap_dialogue.h.
#pragma once

#include "client/back_end_session.h"
#include "client/connect_setup.h"
#include "client/imap_dialogue.h"
#include "client/login_steps.h"
#include "client/mail_back_end.h"

namespace qp::client {

// Acts as its own set-up and login callback. LineSetUp and LoginMechanisms are private bases, so
// only the class itself can pass *this to ConnectLineServer and RunLogin, while other code sees
// just a MailBackEnd.
class Imap4BackEnd final : public MailBackEnd, private LineSetUp, private LoginMechanisms {
 public:
  // Both arguments come by reference from the caller: the session has to outlive this object, and
  // the tag counter is a variable kept outside it.
  Imap4BackEnd(BackEndSession& session, LONG& tagCounter) : session_(session), imap_(session, tagCounter) {}

  // A string literal, so the caller must not free it.
  const char* ProtocolName() const override { return "IMAP4"; }
  bool Connect() override;
  bool Quit() override;
  bool Logout() override;
  bool Noop() override;
  bool ListMails(const GetMailInfosSnapshot& filter) override;
  bool GetMailCount(LONG* count) override;
  bool Search(const std::string& criteria) override;
  bool Retrieve(IMailInfo* info, bool headerOnly, const char* operation, std::string* data) override;
  bool FetchMails(bool headerOnly, MailList* mails) override;
  bool Delete(IMailInfo* info) override;
  bool Undelete(IMailInfo* info) override;
  bool ChangeMailFlags(IMailInfo* info, BSTR flags) override;
  bool MarkAsRead(IMailInfo* info, VARIANT_BOOL read) override;
  bool Copy(IMailInfo* info, IImap4Folder* folder) override;
  bool Move(IMailInfo* info, IImap4Folder* folder) override;
  bool Expunge() override;
  bool Reset() override;
  bool Append(IImap4Folder* folder, std::string_view message, const std::string& flags,
              const std::string& date) override;
  bool RefreshFolders() override;
  frame::ComPtr<IImap4Folder> CreateFolder(IImap4Folder* parent, const std::string& name) override;
  bool DeleteFolder(IImap4Folder* folder) override;
  bool RenameFolder(IImap4Folder* folder, const std::string& newName) override;
  bool SelectFolder(IImap4Folder* folder) override;
  bool SubscribeFolder(IImap4Folder* folder, bool subscribe) override;
  // Refused through the session without using the dialogue; the VARIANT is not written.
  bool QueryPublicFolders(VARIANT*) override { return RefusePublicFolders(session_); }
  bool RequireCategories() override;
  // This and the next three methods consist of the refusal alone, so their output arguments are
  // left unwritten and callers must go by the false result.
  bool GetCategories(IMailInfo*, ICategoryCollection**) override { return RequireCategories(); }
  bool SetCategories(IMailInfo*, ICategoryCollection*) override { return RequireCategories(); }
  bool GetFollowUpFlag(IMailInfo*, BSTR*) override { return RequireCategories(); }
  bool SetFollowUpFlag(IMailInfo*, BSTR) override { return RequireCategories(); }
  // Answers without asking the server, so whether it accepts IDLE shows only when a wait is
  // started.
  bool RequireWait() override { return true; }
  bool StartWait(WaitState& state) override;
  bool WaitStep(WaitState& state) override;
  bool EndWait(WaitState& state, bool readReply, bool renewing) override;
  void FinishWait(WaitState& state) override;

 private:
  // LineSetUp
  bool CheckGreeting() override;
  // Private here, yet callable through a LineSetUp reference, because C++ checks access on the
  // base's declaration.
  bool RequestStartTls() override;
  bool Login() override;
  // LoginMechanisms
  bool LoginPlain(const std::string& user, const std::string& password) override;
  // Each of these methods runs one mechanism and reports its result; none falls back to another.
  bool LoginCramMd5(const std::string& user, const std::string& password) override;
  bool LoginNtlm(const std::string& user, const std::string& password) override;
  bool LoginXOAuth2(const std::string& user, const std::string& password) override;

  // Not owned.
  BackEndSession& session_;
  // One dialogue for the life of the object, so its commands draw their tags from the same
  // counter.
  ImapDialogue imap_;
};

}  // namespace qp::client
