#include "client/imap4_folder_tree.h"

#include <string>
#include <string_view>

#include "base/string_convert.h"
#include "platform/sys/codepage.h"

namespace {

using qp::frame::ComPtr;

struct Entry {
  IImap4Folder* folder;
  std::string path;
};

char FoldCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (FoldCase(text[i]) != FoldCase(prefix[i])) return false;
  }
  return true;
}

// No "\\" in text from position from on, except as its last character.
bool OneLevelFrom(std::string_view text, size_t from) {
  size_t slash = text.find('\\', from);
  return slash == std::string_view::npos || slash == text.size() - 1;
}

bool IsDirectChild(std::string_view path, std::string_view parent) {
  if (parent.empty()) return !path.empty() && OneLevelFrom(path, 1);
  return path.size() > parent.size() + 1 && StartsWithIgnoringCase(path, parent) &&
         path[parent.size()] == '\\' && OneLevelFrom(path, parent.size() + 1);
}

// The parent path of a child's own children: its LocalPath without a
// trailing "\\".
std::string_view ParentPathOf(std::string_view path) {
  if (!path.empty() && path.back() == '\\') path.remove_suffix(1);
  return path;
}

std::string LocalPathOf(IImap4Folder* folder) {
  BSTR path = nullptr;
  std::string text;
  if (folder && SUCCEEDED(folder->get_LocalPath(&path))) text = BstrToString(path, qp::sys::CP_UTF8);
  SysFreeString(path);
  return text;
}

bool Build(const std::vector<Entry>& list, std::string_view parent, int depth, VARIANT* out) {
  FolderRefs children;
  std::vector<const Entry*> entries;
  for (const Entry& entry : list) {
    if (!IsDirectChild(entry.path, parent)) continue;
    children.push_back(ComPtr<IImap4Folder>::Share(entry.folder));
    entries.push_back(&entry);
  }
  if (!MakeFolderArray(children, out)) return false;
  for (const Entry* entry : entries) {
    // A LocalPath of "\\" alone would be its own parent: it gets no children.
    std::string_view own = ParentPathOf(entry->path);
    FolderRefs none;
    VARIANT sub;
    bool built = own.empty() || depth + 1 >= kMaxFolderTreeDepth ? MakeFolderArray(none, &sub)
                                                                 : Build(list, own, depth + 1, &sub);
    if (!built) {
      VariantClear(out);
      return false;
    }
    entry->folder->Init(sub);
    VariantClear(&sub);
  }
  return true;
}

}  // namespace

bool BuildFolderTree(const FolderRefs& list, const char* parentPath, VARIANT* out) {
  std::vector<Entry> entries;
  entries.reserve(list.size());
  for (const ComPtr<IImap4Folder>& folder : list) {
    if (folder) entries.push_back({folder.get(), LocalPathOf(folder.get())});
  }
  std::string parent = parentPath ? parentPath : "";
  return Build(entries, parent, 0, out);
}
