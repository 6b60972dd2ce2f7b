// FolderCollection: an ordered list of Imap4Folder references (a folder
// tree's top level or a folder's sub-folders, handed to the host).
#pragma once

#include "QuillpostObj.h"
#include "base/collection_class.h"

class CFolderCollection : public ItemCollectionClass<IFolderCollection, &IID_IFolderCollection, IImap4Folder> {};
