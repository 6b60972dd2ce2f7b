// The file tools' changes to the file system on native paths. Each returns
// 0 or the Windows error number of its failure.
#pragma once

#include <string>

#include "platform/core/win_types.h"

namespace qp::signin {

// One level; an existing name gives 183.
DWORD MakeFolder(const std::string& path);
// A missing file or path counts as removed.
DWORD RemoveFileAt(const std::string& path);
// Files and folders; an existing target is never replaced (183).
DWORD RenamePath(const std::string& from, const std::string& to);
// Removes an empty folder; a missing one counts as removed. A symbolic link
// is not a folder (267).
DWORD RemoveEmptyFolder(const std::string& path);
// Empties a folder, depth first. Symbolic links inside are removed as
// links, never followed; the first failure ends the work in that folder
// and is left for the removal of the folder itself to report.
void EmptyFolderTree(const std::string& path);

}  // namespace qp::signin
