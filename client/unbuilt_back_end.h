// The back end of a protocol whose dialogue is not part of this build (the
// HTTP protocols: Exchange Web Services, WebDAV, Microsoft Graph). Every
// operation the protocol has fails with one text naming the protocol and
// the operation (error 50), so none ever reports a success it did not
// have; what the protocol lacks is refused as that protocol does.
#pragma once

#include "client/back_end_session.h"
#include "client/mail_back_end.h"

namespace qp::client {

// What distinguishes the unbuilt protocols before their back ends exist.
struct UnbuiltProtocol {
  const char* name;
  bool publicFolders;   // QueryEWSPublicFolders is one of its operations
  bool flatFolders;     // the folder list is handed out flat
  bool fetchOneByOne;   // FetchMails retrieves one message at a time
  // Refusals, or null where the protocol has the operation.
  const char* categoriesRefusal;
  const char* waitRefusal;
  const char* fetchRefusal;  // before the call starts, unrecorded
};

extern const UnbuiltProtocol kUnbuiltEws;
extern const UnbuiltProtocol kUnbuiltWebDav;
extern const UnbuiltProtocol kUnbuiltGraph;

class UnbuiltBackEnd final : public MailBackEnd, public EwsCategoryRequests {
 public:
  UnbuiltBackEnd(BackEndSession& session, const UnbuiltProtocol& protocol) : session_(session), protocol_(protocol) {}

  const char* ProtocolName() const override { return protocol_.name; }
  bool UsesSocket() const override { return false; }
  bool Connect() override { return Fail("Connect"); }
  bool Quit() override { return !session_.QuitCancelled(); }
  bool Logout() override;
  bool Noop() override { return true; }
  bool ListMails(const GetMailInfosSnapshot&) override { return Fail("GetMailInfos"); }
  bool GetMailCount(LONG*) override { return Fail("GetMailCount"); }
  bool Search(const std::string& criteria) override;
  bool Retrieve(IMailInfo*, bool, const char* operation, std::string*) override { return Fail(operation); }
  bool RequireFetchMails() override;
  bool FetchMails(bool headerOnly, MailList* mails) override;
  bool Delete(IMailInfo*) override { return Fail("Delete"); }
  bool Undelete(IMailInfo*) override { return Refuse("Undelete"); }
  bool ChangeMailFlags(IMailInfo*, BSTR) override { return Refuse("ChangeMailFlags"); }
  bool MarkAsRead(IMailInfo* info, VARIANT_BOOL read) override;
  bool Copy(IMailInfo*, IImap4Folder*) override { return Fail("Copy"); }
  bool Move(IMailInfo*, IImap4Folder*) override { return Fail("Move"); }
  bool Expunge() override { return true; }
  bool Reset() override { return true; }
  bool Append(IImap4Folder*, std::string_view, const std::string&, const std::string&) override;
  bool RefreshFolders() override;
  bool FlatFolders() const override { return protocol_.flatFolders; }
  frame::ComPtr<IImap4Folder> CreateFolder(IImap4Folder*, const std::string&) override;
  bool DeleteFolder(IImap4Folder*) override { return Fail("DeleteFolder"); }
  bool RenameFolder(IImap4Folder*, const std::string&) override { return Fail("RenameFolder"); }
  bool SelectFolder(IImap4Folder*) override;
  bool SubscribeFolder(IImap4Folder*, bool subscribe) override;
  bool QueryPublicFolders(VARIANT*) override;
  bool RequireCategories() override;
  bool GetCategories(IMailInfo*, ICategoryCollection**) override { return Fail("GetCategories"); }
  bool SetCategories(IMailInfo*, ICategoryCollection*) override { return Fail("SetCategories"); }
  bool GetFollowUpFlag(IMailInfo*, BSTR*) override { return Fail("GetFollowUpFlag"); }
  bool SetFollowUpFlag(IMailInfo*, BSTR) override { return Fail("SetFollowUpFlag"); }
  bool GetEwsCategories(IMailInfo*, ICategoryCollection**) override { return Fail("GetEWSCategories"); }
  bool UpdateEwsCategories(IMailInfo*, ICategoryCollection*) override { return Fail("UpdateEWSCategories"); }
  bool RequireWait() override;
  bool StartWait(WaitState&) override { return Fail("WaitNewEmail"); }
  bool WaitStep(WaitState&) override { return false; }
  bool EndWait(WaitState&, bool, bool) override;
  void FinishWait(WaitState&) override {}

 private:
  // The operation has no back end in this build (error 50); the text names
  // the protocol the session's settings choose. False.
  bool Fail(const char* operation);
  // What none of the HTTP protocols has: the shared refusal. False.
  bool Refuse(const char* operation);
  bool RefuseWith(const char* text);

  BackEndSession& session_;
  const UnbuiltProtocol& protocol_;
};

}  // namespace qp::client
