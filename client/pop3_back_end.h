// POP3: one mailbox without folders, flags or a server-side wait. What the
// protocol cannot do is refused with its fixed "-ERR" texts.
#pragma once

#include "client/back_end_session.h"
#include "client/connect_setup.h"
#include "client/login_steps.h"
#include "client/mail_back_end.h"

namespace qp::client {

// Serves the mail client's back-end calls for POP3: operations the protocol lacks end in a refusal
// right here, while the others have bodies of their own. Connection set-up and login steps are
// overrides of two privately inherited interfaces, so only this class can hand itself out as
// either one. The category calls share one result function, and starting and ending a wait share
// another, so changing either changes its whole group. The session and the tag counter are held by
// reference and must outlive this object.
class Pop3BackEnd final : public MailBackEnd, private LineSetUp, private LoginMechanisms {
 public:
  // tagCounter: the client's IMAP4 tag counter, which the NTLM login
  // advances for POP3 too.
  Pop3BackEnd(BackEndSession& session, LONG& tagCounter) : session_(session), tags_(tagCounter) {}

  const char* ProtocolName() const override { return "POP3"; }
  bool Connect() override;
  bool Quit() override;
  bool Logout() override { return Refuse("Logout"); }
  bool Noop() override;
  bool ListMails(const GetMailInfosSnapshot& filter) override;
  bool GetMailCount(LONG* count) override;
  bool Search(const std::string& criteria) override;
  bool Retrieve(IMailInfo* info, bool headerOnly, const char* operation, std::string* data) override;
  // The session is asked at each call and no copy of the answer is kept here.
  bool StuffsDots() override { return session_.RemoveDoubleDot(); }
  bool HasFolders() const override { return false; }
  bool FetchMails(bool headerOnly, MailList* mails) override;
  bool Delete(IMailInfo* info) override;
  bool Undelete(IMailInfo*) override { return Refuse("Undelete"); }
  bool ChangeMailFlags(IMailInfo*, BSTR) override { return Refuse("ChangeMailFlags"); }
  bool MarkAsRead(IMailInfo*, VARIANT_BOOL) override { return Refuse("MarkAsRead"); }
  bool Copy(IMailInfo*, IImap4Folder*) override { return Refuse("Copy"); }
  bool Move(IMailInfo*, IImap4Folder*) override { return Refuse("Move"); }
  // Succeeds without sending anything: a POP3 server removes the messages marked by DELE when the
  // session ends with QUIT, so there is no separate step to run.
  bool Expunge() override { return true; }
  bool Reset() override;
  bool Append(IImap4Folder*, std::string_view, const std::string&, const std::string&) override {
    return Refuse("Append");
  }
  bool RefreshFolders() override;
  frame::ComPtr<IImap4Folder> CreateFolder(IImap4Folder*, const std::string&) override;
  bool DeleteFolder(IImap4Folder*) override { return Refuse("DeleteFolder"); }
  bool RenameFolder(IImap4Folder*, const std::string&) override { return Refuse("RenameFolder"); }
  bool SelectFolder(IImap4Folder*) override { return Refuse("SelectFolder"); }
  // One override serves both directions, so the flag picks the name that the refusal reports.
  bool SubscribeFolder(IImap4Folder*, bool subscribe) override {
    return Refuse(subscribe ? "Subscribe" : "Unsubscribe");
  }
  // The VARIANT is not passed on, so it stays as the caller set it.
  bool QueryPublicFolders(VARIANT*) override { return RefusePublicFolders(session_); }
  // The four category and follow-up calls below return this result and leave their arguments
  // untouched, so an out pointer is not set by them.
  bool RequireCategories() override;
  bool GetCategories(IMailInfo*, ICategoryCollection**) override { return RequireCategories(); }
  bool SetCategories(IMailInfo*, ICategoryCollection*) override { return RequireCategories(); }
  bool GetFollowUpFlag(IMailInfo*, BSTR*) override { return RequireCategories(); }
  bool SetFollowUpFlag(IMailInfo*, BSTR) override { return RequireCategories(); }
  bool RequireWait() override;
  bool StartWait(WaitState&) override { return RequireWait(); }
  // Returns false without a refusal of its own; StartWait and EndWait are the calls that go
  // through RequireWait.
  bool WaitStep(WaitState&) override { return false; }
  bool EndWait(WaitState&, bool, bool) override { return RequireWait(); }
  void FinishWait(WaitState&) override {}

 private:
  // The fixed refusal of an operation POP3 does not have; false.
  bool Refuse(const char* operation);

  // LineSetUp
  bool CheckGreeting() override;
  bool RequestStartTls() override;
  bool Login() override;
  // LoginMechanisms
  bool LoginPlain(const std::string& user, const std::string& password) override;
  bool LoginCramMd5(const std::string& user, const std::string& password) override;
  bool LoginNtlm(const std::string& user, const std::string& password) override;
  bool LoginXOAuth2(const std::string& user, const std::string& password) override;

  BackEndSession& session_;
  // A reference and not a copy, so that numbers used up by a login here are also used up for the
  // owner of the counter.
  LONG& tags_;
  // The greeting of the current connection (APOP takes its timestamp).
  std::string greeting_;
};

}  // namespace qp::client
