// The back end of Exchange Web Services (protocol 2). Connect proves the
// account by walking the folder tree; every operation of the protocol has
// its requests. What the protocol has no request for (search, undelete,
// flags, subscriptions; NOOP, Quit and Logout, which need none) is
// answered as the HTTP protocols answer it.
#pragma once

#include <memory>

#include "client/http_session.h"
#include "client/mail_back_end.h"
#include "client/unbuilt_back_end.h"

namespace qp::exchange {

class EwsBackEnd final : public client::MailBackEnd, public client::EwsCategoryRequests {
 public:
  explicit EwsBackEnd(client::HttpSession& session) : session_(session), rest_(session, client::kUnbuiltEws) {}

  const char* ProtocolName() const override { return rest_.ProtocolName(); }
  bool UsesSocket() const override { return false; }
  bool Connect() override;
  bool RefreshFolders() override;
  bool QueryPublicFolders(VARIANT* out) override;
  bool GetMailCount(LONG* count) override;
  bool ListMails(const client::GetMailInfosSnapshot& filter) override;
  bool Retrieve(IMailInfo* info, bool headerOnly, const char* operation, std::string* data) override;
  // The client's own bookkeeping: the folder's id is what requests name.
  bool SelectFolder(IImap4Folder* folder) override;
  bool FetchMails(bool headerOnly, client::MailList* mails) override;
  bool Delete(IMailInfo* info) override;
  bool MarkAsRead(IMailInfo* info, VARIANT_BOOL read) override;
  bool Copy(IMailInfo* info, IImap4Folder* folder) override;
  bool Move(IMailInfo* info, IImap4Folder* folder) override;
  // Flags and date play no part: the server gives the item its own.
  bool Append(IImap4Folder* folder, std::string_view message, const std::string& flags,
              const std::string& date) override;
  frame::ComPtr<IImap4Folder> CreateFolder(IImap4Folder* parent, const std::string& name) override;
  bool DeleteFolder(IImap4Folder* folder) override;
  bool RenameFolder(IImap4Folder* folder, const std::string& name) override;

  // ---- Without requests of their own ----
  bool Quit() override { return rest_.Quit(); }
  bool Logout() override { return rest_.Logout(); }
  bool Noop() override { return rest_.Noop(); }
  bool Search(const std::string& criteria) override { return rest_.Search(criteria); }
  bool Undelete(IMailInfo* info) override { return rest_.Undelete(info); }
  bool ChangeMailFlags(IMailInfo* info, BSTR flags) override { return rest_.ChangeMailFlags(info, flags); }
  bool Expunge() override { return rest_.Expunge(); }
  bool Reset() override { return rest_.Reset(); }
  bool FlatFolders() const override { return rest_.FlatFolders(); }
  bool SubscribeFolder(IImap4Folder* folder, bool subscribe) override { return rest_.SubscribeFolder(folder, subscribe); }
  bool RequireCategories() override { return true; }
  bool GetCategories(IMailInfo* info, ICategoryCollection** out) override;
  bool SetCategories(IMailInfo* info, ICategoryCollection* categories) override;
  bool GetFollowUpFlag(IMailInfo* info, BSTR* out) override;
  bool SetFollowUpFlag(IMailInfo* info, BSTR flag) override;
  bool GetEwsCategories(IMailInfo* info, ICategoryCollection** out) override { return GetCategories(info, out); }
  bool UpdateEwsCategories(IMailInfo* info, ICategoryCollection* categories) override {
    return SetCategories(info, categories);
  }
  bool RequireWait() override { return true; }
  bool StartWait(client::WaitState& state) override;
  bool WaitStep(client::WaitState& state) override;
  // The host awaits the worker, then removes the subscription.
  bool EndWait(client::WaitState& state, bool readReply, bool renewing) override;
  void FinishWait(client::WaitState&) override {}

 private:
  client::HttpSession& session_;
  client::UnbuiltBackEnd rest_;
};

// The maker the module installs for protocol 2.
std::unique_ptr<client::MailBackEnd> MakeEwsBackEnd(client::HttpSession& session);
void InstallEwsBackEnd();

}  // namespace qp::exchange
