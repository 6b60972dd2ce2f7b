// The folder-level reads of Exchange Web Services: the mailbox's folder
// tree (and the public-folder tree) walked with one FindFolder request per
// level into the session's flat folder lists, and the selected folder's
// item count from one GetFolder request.
#pragma once

#include <string>

#include "client/http_session.h"

namespace qp::exchange {

// Where a FindFolder request starts: a folder id, or (empty id) the
// mailbox root (of alias when set) or the public-folder root.
struct EwsFolderParent {
  std::string id;
  std::string alias;
  bool publicRoot = false;
};

// The request text of one FindFolder and of the count's GetFolder, with
// the header text given.
std::string FindFolderRequest(const std::string& header, const EwsFolderParent& parent);
std::string GetFolderRequest(const std::string& header, const std::string& selectedFolder, const std::string& alias);

// Appends every mail folder below the root to the session's folder list
// (public: the public-folder list) in walk order, each folder before its
// children. flags go with the first request (1 at Connect). True when
// every request succeeded.
bool EwsListFolders(client::HttpSession& session, bool publicFolders, int flags);

// The selected folder's total item count; *count untouched on failure.
bool EwsGetMailCount(client::HttpSession& session, LONG* count);

}  // namespace qp::exchange
