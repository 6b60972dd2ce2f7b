// The folder changes of Exchange Web Services, one request each: create a
// folder (CreateFolder), delete it (DeleteFolder), give it a new name
// (UpdateFolder); the folder objects and the client's folder list follow.
#pragma once

#include <string>

#include "QuillpostObj.h"
#include "client/http_session.h"
#include "frame/com_ptr.h"

namespace qp::exchange {

// The new folder (null on failure); parent may be null (the top).
frame::ComPtr<IImap4Folder> EwsCreateFolder(client::HttpSession& session, IImap4Folder* parent, const std::string& name);
bool EwsDeleteFolder(client::HttpSession& session, IImap4Folder* folder);
bool EwsRenameFolder(client::HttpSession& session, IImap4Folder* folder, const std::string& name);

}  // namespace qp::exchange
