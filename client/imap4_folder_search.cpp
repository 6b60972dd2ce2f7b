/*
 * Looks up a folder by path, walking the tree depth first with a stack of its own, so deep trees
 * do not use up the call stack. A folder taken from the top level first passes the Visited check,
 * then has its LocalPath compared; without a match its sub-folders become the new top level.
 */
#include "client/imap4_folder_search.h"

#include <set>
#include <string>
#include <vector>

#include "base/string_convert.h"
#include "client/imap4_folder_array.h"
#include "platform/sys/codepage.h"

namespace {

using qp::frame::ComPtr;

char FoldCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// Bytes outside A to Z must match exactly, which includes those of non-ASCII UTF-8 characters.
bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  }
  return true;
}

std::string LocalPathOf(IImap4Folder* folder) {
  BSTR path = nullptr;
  std::string text;
  if (SUCCEEDED(folder->get_LocalPath(&path))) text = BstrToString(path, qp::sys::CP_UTF8);
  SysFreeString(path);
  return text;
}

FolderRefs SubFoldersOf(IImap4Folder* folder) {
  VARIANT sub;
  VariantInit(&sub);
  // Sub-folders that cannot be read count as none, so the search goes on with the next sibling.
  if (FAILED(folder->get_SubFolders(&sub))) return {};
  FolderRefs result = FolderElements(sub);
  VariantClear(&sub);
  return result;
}

// One level of the walk: the folders of an array and the next to look at.
struct Level {
  FolderRefs folders;
  size_t next = 0;
};

// Identities of the folders already looked at, each kept alive so that its
// address is not reused while the walk runs.
class Visited {
 public:
  bool Enter(IImap4Folder* folder) {
    ComPtr<IUnknown> identity;
    // COM gives the same IUnknown pointer for an object whichever interface is asked, so that
    // pointer serves as its identity. False, for a folder seen before or without identity, makes
    // the walk skip it and its sub-tree.
    if (FAILED(folder->QueryInterface(IID_IUnknown, identity.put_void())) || !identity) return false;
    if (!seen_.insert(identity.get()).second) return false;
    keep_.push_back(std::move(identity));
    return true;
  }

 private:
  std::set<IUnknown*> seen_;
  std::vector<ComPtr<IUnknown>> keep_;
};

}  // namespace

IImap4Folder* FindFolderRecursive(const VARIANT& folders, const OLECHAR* name) {
  if (!name) return nullptr;
  std::string target = BstrToString(name, qp::sys::CP_UTF8);
  for (char& c : target) {
    if (c == '/') c = '\\';
  }
  Visited visited;
  std::vector<Level> stack;
  stack.push_back({FolderElements(folders)});
  while (!stack.empty()) {
    Level& level = stack.back();
    if (level.next == level.folders.size()) {
      stack.pop_back();
      continue;
    }
    // Copying the reference and advancing next must come before the push below, which may move the
    // stack's storage and leave level dangling.
    ComPtr<IImap4Folder> folder = level.folders[level.next++];
    if (!visited.Enter(folder.get())) continue;
    if (EqualsIgnoringCase(LocalPathOf(folder.get()), target)) return folder.detach();
    stack.push_back({SubFoldersOf(folder.get())});
  }
  return nullptr;
}
