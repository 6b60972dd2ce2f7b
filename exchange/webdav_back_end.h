// The back end of Exchange WebDAV (protocol 3). Connect proves the account
// by walking the folder tree, with the forms login when the server asks
// for it (status 440); the folders, the listing and the count have their
// requests, and so do retrieval and the message changes. The operations
// whose requests are not built yet are answered as the unbuilt protocol
// answers them.
#pragma once

#include <memory>

#include "client/http_session.h"
#include "client/mail_back_end.h"
#include "client/unbuilt_back_end.h"
#include "exchange/webdav_item_changes.h"
#include "exchange/webdav_sender.h"

namespace qp::exchange {

class WebDavBackEnd final : public client::MailBackEnd, public client::EwsCategoryRequests {
 public:
  explicit WebDavBackEnd(client::HttpSession& session)
      : session_(session), dav_{session, {}, false}, rest_(session, client::kUnbuiltWebDav) {}

  const char* ProtocolName() const override { return rest_.ProtocolName(); }
  bool UsesSocket() const override { return false; }
  bool Connect() override;
  bool RefreshFolders() override;
  frame::ComPtr<IImap4Folder> CreateFolder(IImap4Folder* parent, const std::string& name) override;
  bool DeleteFolder(IImap4Folder* folder) override;
  bool RenameFolder(IImap4Folder* folder, const std::string& name) override;
  bool ListMails(const client::GetMailInfosSnapshot& filter) override;
  bool GetMailCount(LONG* count) override;

  // ---- The new-mail wait ----
  bool RequireWait() override { return true; }
  bool StartWait(client::WaitState& state) override;
  bool WaitStep(client::WaitState& state) override;
  // The host awaits the worker, then removes the subscription.
  bool EndWait(client::WaitState& state, bool readReply, bool renewing) override;
  void FinishWait(client::WaitState&) override {}

  // ---- Not built yet ----
  bool Quit() override { return rest_.Quit(); }
  bool Logout() override { return rest_.Logout(); }
  bool Noop() override { return rest_.Noop(); }
  bool Search(const std::string& criteria) override { return rest_.Search(criteria); }
  bool Retrieve(IMailInfo* info, bool headerOnly, const char* operation, std::string* data) override;
  bool RequireFetchMails() override { return rest_.RequireFetchMails(); }
  bool FetchMails(bool headerOnly, client::MailList* mails) override;
  bool Delete(IMailInfo* info) override;
  bool Undelete(IMailInfo* info) override { return rest_.Undelete(info); }
  bool ChangeMailFlags(IMailInfo* info, BSTR flags) override { return rest_.ChangeMailFlags(info, flags); }
  bool MarkAsRead(IMailInfo* info, VARIANT_BOOL read) override;
  bool Copy(IMailInfo* info, IImap4Folder* folder) override;
  bool Move(IMailInfo* info, IImap4Folder* folder) override;
  bool Expunge() override { return rest_.Expunge(); }
  bool Reset() override { return rest_.Reset(); }
  bool Append(IImap4Folder* folder, std::string_view message, const std::string& flags,
              const std::string& date) override;
  bool FlatFolders() const override { return rest_.FlatFolders(); }
  bool SelectFolder(IImap4Folder* folder) override;
  bool SubscribeFolder(IImap4Folder* folder, bool subscribe) override { return rest_.SubscribeFolder(folder, subscribe); }
  bool QueryPublicFolders(VARIANT* out) override { return rest_.QueryPublicFolders(out); }
  bool RequireCategories() override { return rest_.RequireCategories(); }
  bool GetCategories(IMailInfo* info, ICategoryCollection** out) override { return rest_.GetCategories(info, out); }
  bool SetCategories(IMailInfo* info, ICategoryCollection* c) override { return rest_.SetCategories(info, c); }
  bool GetFollowUpFlag(IMailInfo* info, BSTR* out) override { return rest_.GetFollowUpFlag(info, out); }
  bool SetFollowUpFlag(IMailInfo* info, BSTR flag) override { return rest_.SetFollowUpFlag(info, flag); }
  bool GetEwsCategories(IMailInfo* info, ICategoryCollection** out) override { return rest_.GetEwsCategories(info, out); }
  bool UpdateEwsCategories(IMailInfo* info, ICategoryCollection* c) override {
    return rest_.UpdateEwsCategories(info, c);
  }

 private:
  bool ListFolders(int flags);

  client::HttpSession& session_;
  WebDavContext dav_;
  WebDavItemNames names_;
  client::UnbuiltBackEnd rest_;
};

// The maker the module installs for protocol 3.
std::unique_ptr<client::MailBackEnd> MakeWebDavBackEnd(client::HttpSession& session);
void InstallWebDavBackEnd();

}  // namespace qp::exchange
