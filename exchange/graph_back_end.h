// The back end of Microsoft Graph (protocol 4). Connect probes the inbox
// of the mailbox and Close lets the session's request object go; the
// message, folder, category and flag operations have their requests; the
// operations whose requests are not built yet are answered as the unbuilt
// protocol answers them.
#pragma once

#include <memory>

#include "client/http_session.h"
#include "client/mail_back_end.h"
#include "client/unbuilt_back_end.h"
#include "exchange/graph_session.h"

namespace qp::exchange {

class GraphBackEnd final : public client::MailBackEnd, public client::EwsCategoryRequests {
 public:
  explicit GraphBackEnd(client::HttpSession& session)
      : session_(session), graph_(session), rest_(session, client::kUnbuiltGraph) {}

  const char* ProtocolName() const override { return rest_.ProtocolName(); }
  bool UsesSocket() const override { return false; }
  bool Connect() override;
  void Close() override { graph_.Close(); }
  GraphSession& graph() { return graph_; }
  bool ListMails(const client::GetMailInfosSnapshot& filter) override;
  bool GetMailCount(LONG* count) override;
  bool Retrieve(IMailInfo* info, bool headerOnly, const char* operation, std::string* data) override;
  bool Delete(IMailInfo* info) override;
  bool MarkAsRead(IMailInfo* info, VARIANT_BOOL read) override;
  bool Copy(IMailInfo* info, IImap4Folder* folder) override;
  bool Move(IMailInfo* info, IImap4Folder* folder) override;
  bool Append(IImap4Folder* folder, std::string_view message, const std::string& flags,
              const std::string& date) override;
  bool SelectFolder(IImap4Folder* folder) override;
  bool RefreshFolders() override;
  frame::ComPtr<IImap4Folder> CreateFolder(IImap4Folder* parent, const std::string& name) override;
  bool DeleteFolder(IImap4Folder* folder) override;
  bool RenameFolder(IImap4Folder* folder, const std::string& name) override;
  bool GetCategories(IMailInfo* info, ICategoryCollection** out) override;
  bool SetCategories(IMailInfo* info, ICategoryCollection* categories) override;
  bool GetFollowUpFlag(IMailInfo* info, BSTR* out) override;
  bool SetFollowUpFlag(IMailInfo* info, BSTR flag) override;
  // Graph has no download of the whole listing: FetchMails is refused with
  // Graph's words before it lists, so FetchMails itself is never reached.
  bool RequireFetchMails() override { return rest_.RequireFetchMails(); }
  bool FetchMails(bool headerOnly, client::MailList* mails) override { return rest_.FetchMails(headerOnly, mails); }

  // ---- Not built yet ----
  bool Quit() override { return rest_.Quit(); }
  bool Logout() override { return rest_.Logout(); }
  bool Noop() override { return rest_.Noop(); }
  bool QueryPublicFolders(VARIANT* out) override { return rest_.QueryPublicFolders(out); }
  bool Search(const std::string& criteria) override { return rest_.Search(criteria); }
  bool Undelete(IMailInfo* info) override { return rest_.Undelete(info); }
  bool ChangeMailFlags(IMailInfo* info, BSTR flags) override { return rest_.ChangeMailFlags(info, flags); }
  bool Expunge() override { return rest_.Expunge(); }
  bool Reset() override { return rest_.Reset(); }
  bool FlatFolders() const override { return rest_.FlatFolders(); }
  bool SubscribeFolder(IImap4Folder* folder, bool subscribe) override { return rest_.SubscribeFolder(folder, subscribe); }
  bool RequireCategories() override { return rest_.RequireCategories(); }
  bool GetEwsCategories(IMailInfo* info, ICategoryCollection** out) override { return rest_.GetEwsCategories(info, out); }
  bool UpdateEwsCategories(IMailInfo* info, ICategoryCollection* c) override {
    return rest_.UpdateEwsCategories(info, c);
  }
  bool RequireWait() override { return rest_.RequireWait(); }
  bool StartWait(client::WaitState& state) override { return rest_.StartWait(state); }
  bool WaitStep(client::WaitState& state) override { return rest_.WaitStep(state); }
  bool EndWait(client::WaitState& state, bool readReply, bool renewing) override {
    return rest_.EndWait(state, readReply, renewing);
  }
  void FinishWait(client::WaitState& state) override { rest_.FinishWait(state); }

 private:
  client::HttpSession& session_;
  GraphSession graph_;
  client::UnbuiltBackEnd rest_;
};

// The maker the module installs for protocol 4.
std::unique_ptr<client::MailBackEnd> MakeGraphBackEnd(client::HttpSession& session);
void InstallGraphBackEnd();

}  // namespace qp::exchange
