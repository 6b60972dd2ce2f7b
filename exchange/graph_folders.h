// The Graph folder operations: the folder tree read level by level into
// the client's folder list (each folder walked once, no deeper than the
// tree's depth cap), and create, delete and rename. Each returns false (or
// null) with the failure in the client's error record.
#pragma once

#include <string>

#include "QuillpostObj.h"
#include "exchange/graph_session.h"
#include "frame/com_ptr.h"

namespace qp::exchange {

// Refills the client's folder list; the top-level folder named inbox
// becomes the session's selected folder.
bool GraphRefreshFolders(GraphSession& graph);
// parent may be null (a top-level folder).
frame::ComPtr<IImap4Folder> GraphCreateFolder(GraphSession& graph, IImap4Folder* parent, const std::string& name);
bool GraphDeleteFolder(GraphSession& graph, IImap4Folder* folder);
// The folder's names and paths, and those of the listed folders below it,
// follow the new name.
bool GraphRenameFolder(GraphSession& graph, IImap4Folder* folder, const std::string& name);

}  // namespace qp::exchange
