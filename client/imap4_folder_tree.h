// The folder tree built from a flat folder list by LocalPath, as the
// client hands it to hosts. The tree shares the list's objects: each
// folder's SubFolders is rewritten with its children.
#pragma once

#include "client/imap4_folder_array.h"

// A tree holds at most this many levels below the parent it is built for;
// deeper folders are left out, so a server's names cannot make the builder
// recurse without end.
inline constexpr int kMaxFolderTreeDepth = 64;

// Fills *out with a new array (VT_ARRAY of VT_VARIANT) of the direct
// children of parentPath (UTF-8, "" for the root) among list, in list order,
// and stores each child's own children into it through Init. A folder is a
// direct child of P when its LocalPath is P, "\\" and one more level (a
// trailing "\\" allowed), compared without regard to ASCII letter case; at
// the root, a LocalPath without "\\" after its first character except as
// its last. False (out empty) when memory runs out.
bool BuildFolderTree(const FolderRefs& list, const char* parentPath, VARIANT* out);
