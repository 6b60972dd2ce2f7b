// The back ends of the client's folder methods by protocol: POP3 refuses
// with its fixed texts, the HTTP protocols go to their services (not part
// of this build: they fail clearly), everything else is IMAP4 over the
// client's connection.
#pragma once

#include <string>

#include "QuillpostObj.h"
#include "frame/com_ptr.h"

class CMailClient;

namespace qp::client {

// Refills the client's flat folder list unless it is current.
bool RefreshFolderTree(CMailClient& client);
frame::ComPtr<IImap4Folder> CreateFolderImpl(CMailClient& client, IImap4Folder* parent, const std::string& name);
bool DeleteFolderImpl(CMailClient& client, IImap4Folder* folder);
bool RenameFolderImpl(CMailClient& client, IImap4Folder* folder, const std::string& newName);
bool SelectFolderImpl(CMailClient& client, IImap4Folder* folder);
bool SubscribeFolderImpl(CMailClient& client, IImap4Folder* folder, bool subscribe);

}  // namespace qp::client
