// Folder arrays: the form in which folder lists travel as a VARIANT (a
// folder's SubFolders, the client's Imap4Folders): a one-dimensional
// VT_ARRAY of VT_VARIANT whose elements are VT_DISPATCH folder references.
#pragma once

#include <vector>

#include "QuillpostObj.h"
#include "frame/com_ptr.h"

using FolderRefs = std::vector<qp::frame::ComPtr<IImap4Folder>>;

// The folders an array VARIANT holds, in element order, each with a
// reference of its own. Arrays of VT_VARIANT, VT_DISPATCH or VT_UNKNOWN are
// read, also by reference (every element of every dimension, in memory
// order); elements without IImap4Folder are skipped; any other value holds
// no folders.
FolderRefs FolderElements(const VARIANT& folders);

// A new VT_ARRAY of VT_VARIANT with one VT_DISPATCH element (and reference)
// per entry, null entries included as null. False, out left empty, when the
// array cannot be made.
bool MakeFolderArray(const FolderRefs& folders, VARIANT* out);

// A new FolderCollection (made by activation) holding the folders of the
// array; null and the activation status when it cannot be made.
HRESULT FolderCollectionFromArray(const VARIANT& folders, IFolderCollection** out);

// A copy of src that owns its value: references (also a VARIANT that refers
// to a VARIANT holding a reference) are followed.
HRESULT CopyDereferenced(VARIANT* dest, const VARIANT& src);
