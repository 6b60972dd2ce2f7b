// The WebDAV folders: the tree walked with one SEARCH per level into the
// session's flat folder list (which also selects the inbox), and folder
// creation (MKCOL, then PROPFIND), deletion (DELETE) and rename (MOVE).
// A folder is its href, kept as the Imap4Folder's UID.
#pragma once

#include <string>

#include "QuillpostObj.h"
#include "exchange/webdav_sender.h"
#include "frame/com_ptr.h"

namespace qp::exchange {

// The SEARCH body that lists the folders directly below the scope URL.
std::string FolderQuery(const std::string& scope);

// Appends every folder of the mailbox to the session's folder list, each
// followed by its subfolders; flags go with the first request (1 at
// Connect). True when every request and answer was good.
bool WebDavListFolders(WebDavContext& dav, int flags);

// Null on failure (error record filled).
frame::ComPtr<IImap4Folder> WebDavCreateFolder(WebDavContext& dav, IImap4Folder* parent, const std::string& name);
bool WebDavDeleteFolder(WebDavContext& dav, IImap4Folder* folder);
// The folder object takes the new name, paths and href in place.
bool WebDavRenameFolder(WebDavContext& dav, IImap4Folder* folder, const std::string& name);

}  // namespace qp::exchange
