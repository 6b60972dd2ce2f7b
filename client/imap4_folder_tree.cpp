#include "client/imap4_folder_tree.h"

#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/string_convert.h"
#include "platform/sys/codepage.h"

namespace {

using qp::frame::ComPtr;

struct Entry {
  IImap4Folder* folder;
  std::string path;
};

char FoldCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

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

// The one parent path (case folded) a LocalPath is a direct child of: the
// path up to its last "\\" (a trailing one aside); "" for the root, which
// also takes a "\\" as the first character.
std::string ParentKeyOf(std::string_view path) {
  std::string_view own = ParentPathOf(path);
  size_t slash = own.rfind('\\');
  return slash == std::string_view::npos || slash == 0 ? std::string() : Folded(own.substr(0, slash));
}

// One build over a list. Each path is converted and folded once, and the
// list is indexed by parent path, so a build is linear in the list. The
// children of a parent path are worked out once: folders that share a
// LocalPath (a server may list a name twice) get the same children without
// building their sub-trees again.
class TreeBuilder {
 public:
  explicit TreeBuilder(const std::vector<Entry>& list) {
    for (const Entry& entry : list)
      if (!entry.path.empty()) children_[ParentKeyOf(entry.path)].push_back(&entry);
  }

  bool Build(std::string_view parent, int depth, VARIANT* out) {
    std::string key = Folded(parent);
    if (auto known = built_.find(key); known != built_.end()) return MakeFolderArray(known->second, out);
    FolderRefs children;
    const std::vector<const Entry*>* entries = EntriesOf(key);
    if (entries)
      for (const Entry* entry : *entries) children.push_back(ComPtr<IImap4Folder>::Share(entry->folder));
    if (!MakeFolderArray(children, out)) return false;
    built_.emplace(std::move(key), std::move(children));
    if (!entries) return true;
    for (const Entry* entry : *entries) {
      if (!BuildChildrenOf(*entry, depth)) {
        VariantClear(out);
        return false;
      }
    }
    return true;
  }

 private:
  const std::vector<const Entry*>* EntriesOf(const std::string& key) const {
    auto found = children_.find(key);
    return found == children_.end() ? nullptr : &found->second;
  }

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

  std::unordered_map<std::string, std::vector<const Entry*>> children_;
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
