/*
 * Routes each folder operation by the client's protocol before any command is sent. POP3 and the
 * HTTP protocols end here with an error recorded in the client; any other protocol value falls
 * through to the matching Imap function. That function gets a ClientImapCommands built on the
 * stack for the one call, so its commands and replies use the client's own connection and tag
 * sequence. The functions keep no state of their own: flags, folder list and errors all live in
 * the client.
 */
#include "client/imap_folders_client.h"

#include "client/imap_folders.h"
#include "client/mail_client.h"

namespace qp::client {
namespace {

// IMAP4 commands over the client's connection: a new tag, the line stored
// as the previous command and sent whole, the reply read up to the tag.
class ClientImapCommands final : public ImapCommands {
 public:
  explicit ClientImapCommands(CMailClient& client) : client_(client) {}
  bool Run(const std::string& command, Reply* reply) override {
    std::string tag = client_.NextTag();
    // The && keeps a failed send from waiting for a reply; the same tag must go to both calls,
    // since the reply ends at its tagged line.
    return client_.SendCommand(tag + " " + command + "\r\n") && client_.ReadReply(tag.c_str(), reply);
  }

 private:
  CMailClient& client_;
};

// Returns false in every case, so a bool caller can record the refusal and leave in one statement.
bool RefusePop3(CMailClient& client, const char* operation) {
  client.SetServerRefusal(
      "-ERR", std::string("Mail Server: -ERR POP3 protocol doesn't support the operation(") + operation + ")!\r\n");
  return false;
}

bool IsHttp(LONG protocol) {
  return protocol == kProtocolEws || protocol == kProtocolWebDav || protocol == kProtocolGraph;
}

}  // namespace

bool RefreshFolderTree(CMailClient& client) {
  // Tested before the protocol, so a list marked valid gives success even under POP3 or HTTP.
  if (client.m_FolderListValid) return true;
  LONG protocol = client.Protocol();
  if (protocol == kProtocolPop3) {
    client.ClearFolderList();
    return RefusePop3(client, "IMAP4Folders");
  }
  if (IsHttp(protocol)) {
    client.ClearFolderList();
    return client.FailNoBackEnd("IMAP4Folders");
  }
  ClientImapCommands imap(client);
  return ImapRefreshFolderList(client, imap);
}

frame::ComPtr<IImap4Folder> CreateFolderImpl(CMailClient& client, IImap4Folder* parent, const std::string& name) {
  LONG protocol = client.Protocol();
  if (protocol == kProtocolPop3 || IsHttp(protocol)) {
    // The false from either helper is dropped because this function reports failure as an empty
    // pointer.
    if (protocol == kProtocolPop3) RefusePop3(client, "CreateFolder");
    else client.FailNoBackEnd("CreateFolder");
    return {};
  }
  ClientImapCommands imap(client);
  return ImapCreateFolder(client, imap, parent, name);
}

bool DeleteFolderImpl(CMailClient& client, IImap4Folder* folder) {
  LONG protocol = client.Protocol();
  if (protocol == kProtocolPop3) return RefusePop3(client, "DeleteFolder");
  if (IsHttp(protocol)) return client.FailNoBackEnd("DeleteFolder");
  ClientImapCommands imap(client);
  return ImapDeleteFolder(client, imap, folder);
}

bool RenameFolderImpl(CMailClient& client, IImap4Folder* folder, const std::string& newName) {
  LONG protocol = client.Protocol();
  if (protocol == kProtocolPop3) return RefusePop3(client, "RenameFolder");
  if (IsHttp(protocol)) return client.FailNoBackEnd("RenameFolder");
  ClientImapCommands imap(client);
  return ImapRenameFolder(client, imap, folder, newName);
}

bool SelectFolderImpl(CMailClient& client, IImap4Folder* folder) {
  LONG protocol = client.Protocol();
  if (protocol == kProtocolPop3) return RefusePop3(client, "SelectFolder");
  // Reset after the POP3 check but before the HTTP one: a POP3 refusal leaves the earlier
  // selection state alone, while an HTTP failure has already cleared it.
  client.m_MailListValid = false;
  client.m_FolderSelected = false;
  client.m_SelectedFolderIsPublic = false;
  if (IsHttp(protocol)) return client.FailNoBackEnd("SelectFolder");
  ClientImapCommands imap(client);
  return ImapSelectFolder(client, imap, folder);
}

bool SubscribeFolderImpl(CMailClient& client, IImap4Folder* folder, bool subscribe) {
  LONG protocol = client.Protocol();
  // The name ends up in the refusal text: with subscribe false, POP3 reports
  // "operation(Unsubscribe)!".
  const char* operation = subscribe ? "Subscribe" : "Unsubscribe";
  if (protocol == kProtocolPop3) return RefusePop3(client, operation);
  if (IsHttp(protocol)) {
    // Unlike the other operations, HTTP gets a server-style refusal with status 500 here, not
    // FailNoBackEnd.
    client.SetServerRefusal("500", std::string("Mail Server: 500 Ms Graph API, Exchange Web Service or WebDAV "
                                               "doesn't support the operation(") +
                                       operation + ")!\r\n");
    return false;
  }
  ClientImapCommands imap(client);
  return ImapSetSubscribed(client, imap, folder, subscribe);
}

}  // namespace qp::client
