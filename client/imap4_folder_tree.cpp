#include "client/imap4_folder_tree.h"

#include <map>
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

std::string Folded(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = FoldCase(c);
  return out;
}

// One build over a list. The children of a parent path are worked out
// once: folders that share a LocalPath (a server may list a name twice) get
// the same children without building their sub-trees again, so duplicates
// cannot multiply the work at every level.
class TreeBuilder {
 public:
  explicit TreeBuilder(const std::vector<Entry>& list) : list_(list) {}

  bool Build(std::string_view parent, int depth, VARIANT* out) {
    std::string key = Folded(parent);
    if (auto known = built_.find(key); known != built_.end()) return MakeFolderArray(known->second, out);
    FolderRefs children;
    std::vector<const Entry*> entries;
    for (const Entry& entry : list_) {
      if (!IsDirectChild(entry.path, parent)) continue;
      children.push_back(ComPtr<IImap4Folder>::Share(entry.folder));
      entries.push_back(&entry);
    }
    if (!MakeFolderArray(children, out)) return false;
    built_.emplace(std::move(key), std::move(children));
    for (const Entry* entry : entries) {
      if (!BuildChildrenOf(*entry, depth)) {
        VariantClear(out);
        return false;
      }
    }
    return true;
  }

 private:
  bool BuildChildrenOf(const Entry& entry, int depth) {
    // A LocalPath of "\\" alone would be its own parent: it gets no children.
    std::string_view own = ParentPathOf(entry.path);
    VARIANT sub;
    bool made = own.empty() || depth + 1 >= kMaxFolderTreeDepth ? MakeFolderArray({}, &sub)
                                                                : Build(own, depth + 1, &sub);
    if (!made) return false;
    entry.folder->Init(sub);
    VariantClear(&sub);
    return true;
  }

  const std::vector<Entry>& list_;
  std::map<std::string, FolderRefs> built_;
};

}  // namespace

bool BuildFolderTree(const FolderRefs& list, const char* parentPath, VARIANT* out) {
  std::vector<Entry> entries;
  entries.reserve(list.size());
  for (const ComPtr<IImap4Folder>& folder : list) {
    if (folder) entries.push_back({folder.get(), LocalPathOf(folder.get())});
  }
  std::string parent = parentPath ? parentPath : "";
  return TreeBuilder(entries).Build(parent, 0, out);
}
