// The search over a folder tree by LocalPath, as Find and FindChild do it.
#pragma once

#include "QuillpostObj.h"

// The first folder, depth first (a folder before its sub-folders, those
// before the next sibling), whose LocalPath equals name with every "/" read
// as "\\", ASCII letter case ignored; with one reference for the caller, or
// null. Null for a null name or a value that is not an array. Each folder
// is looked at once, so a tree that a host has made into a cycle ends.
IImap4Folder* FindFolderRecursive(const VARIANT& folders, const OLECHAR* name);
