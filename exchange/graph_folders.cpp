/*
 * Keeps the client's list of mail folders in step with the server through Graph's mailFolders
 * resource. A refresh walks the hierarchy depth first and turns the listed entries into
 * Imap4Folder objects with slash-separated paths. Create and delete mark the list invalid once the
 * server has agreed, whereas rename edits the listed objects in place. Requests address an
 * existing folder by its id, not by its path.
 */
#include "exchange/graph_folders.h"

#include <strings.h>

#include <algorithm>
#include <set>
#include <vector>

#include "client/imap4_folder_tree.h"
#include "exchange/com_text.h"
#include "exchange/graph_escape.h"
#include "exchange/graph_json.h"
#include "exchange/graph_pages.h"
#include "frame/companion.h"

namespace qp::exchange {
namespace {

using frame::ComPtr;

std::string LocalPathOf(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

std::string Text(IImap4Folder* folder, HRESULT (STDMETHODCALLTYPE IImap4Folder::*get)(BSTR*)) {
  Bstr text;
  if (folder) (folder->*get)(text.put());
  return text.Utf8();
}

void SetPaths(IImap4Folder* folder, const std::string& path) {
  folder->put_FullPath(Bstr(path).get());
  folder->put_ServerPath(Bstr(path).get());
  folder->put_LocalPath(Bstr(LocalPathOf(path)).get());
}

// Null means the object could not be made, and the error record is then already filled. A creation
// that reports success without giving an object is recorded as E_NOINTERFACE.
ComPtr<IImap4Folder> NewFolder(GraphSession& graph, const GraphFolderEntry& entry, const std::string& path) {
  ComPtr<IImap4Folder> folder;
  HRESULT hr = frame::CreateCompanion(CLSID_Imap4Folder, IID_IImap4Folder, folder.put());
  if (!folder) {
    graph.client().SetNativeError(static_cast<DWORD>(FAILED(hr) ? hr : E_NOINTERFACE), "Imap4Folder");
    return folder;
  }
  folder->put_Name(Bstr(entry.name).get());
  folder->put_UID(Bstr(entry.id).get());
  folder->put_HasChildren(entry.hasChildren ? VARIANT_TRUE : VARIANT_FALSE);
  SetPaths(folder.get(), path);
  return folder;
}

std::string FolderUrl(GraphSession& graph, IImap4Folder* folder) {
  return graph.BaseUrl() + "mailFolders/" + GraphPercentEncode(Text(folder, &IImap4Folder::get_UID));
}

// One level and, depth first, the levels below it.
class FolderWalk {
 public:
  explicit FolderWalk(GraphSession& graph) : graph_(graph) {}
  bool Level(const std::string& parentId, const std::string& parentPath, int depth);

 private:
  GraphSession& graph_;
  std::set<std::string> visited_;
};

// An empty parentId reads the top level, any other the childFolders of that folder. The pages of
// one level are all read before the walk goes down, and a parent enters the list ahead of its
// children. visited_ spans the whole walk, so an id that recurs ends that branch instead of
// looping. A failure at any depth stops the walk.
bool FolderWalk::Level(const std::string& parentId, const std::string& parentPath, int depth) {
  std::string url = graph_.BaseUrl() + "mailFolders" +
                    (parentId.empty() ? "" : "/" + GraphPercentEncode(parentId) + "/childFolders") + "?$top=128";
  std::vector<GraphFolderEntry> entries;
  auto read = [&entries](const std::string& page) { return ParseGraphFolderList(page, &entries); };
  if (!GraphReadPages(graph_, url, "folder listing", read)) return false;
  client::FolderList& list = graph_.client().State().folderList;
  for (const GraphFolderEntry& entry : entries) {
    // A folder the server lists twice (or below itself) is taken once.
    if (!visited_.insert(entry.id).second) continue;
    std::string path = parentPath.empty() ? entry.name : parentPath + "/" + entry.name;
    ComPtr<IImap4Folder> folder = NewFolder(graph_, entry, path);
    if (!folder) return false;
    list.push_back(folder);
    // Only a top-level match counts, in any letter case; without one the session keeps the folder
    // it had selected.
    if (parentId.empty() && strcasecmp(path.c_str(), "inbox") == 0) {
      graph_.folderName = path;
      graph_.folderId = entry.id;
    }
    // With a cap of n, levels 0 to n-1 are read; a folder on the last level is listed but its
    // children are not.
    if (entry.hasChildren && depth + 1 < kMaxFolderTreeDepth && !Level(entry.id, path, depth + 1))
      return false;
  }
  return true;
}

}  // namespace

bool GraphRefreshFolders(GraphSession& graph) {
  client::SessionState& state = graph.client().State();
  state.folderList.clear();
  state.folderListValid = FolderWalk(graph).Level("", "", 0);
  // A walk that failed midway may already have added folders, so the partial list is dropped.
  if (!state.folderListValid) state.folderList.clear();
  return state.folderListValid;
}

ComPtr<IImap4Folder> GraphCreateFolder(GraphSession& graph, IImap4Folder* parent, const std::string& name) {
  GraphCall call;
  call.method = "POST";
  call.url = parent ? FolderUrl(graph, parent) + "/childFolders" : graph.BaseUrl() + "mailFolders";
  std::string body = BuildGraphFolderBody(name), answer;
  call.body = &body;
  call.contentType = "application/json";
  if (!graph.Run(call, &answer)) return {};
  GraphFolderEntry entry = ParseGraphFolderEntry(answer);
  if (entry.name.empty() || entry.id.empty()) {
    graph.client().SetError("500", 0, "The server's answer names no folder.\r\n", true);
    return {};
  }
  // Marked before NewFolder, since the server has the folder even if the local object cannot be
  // made.
  graph.client().State().folderListValid = false;
  return NewFolder(graph, entry, entry.name);
}

bool GraphDeleteFolder(GraphSession& graph, IImap4Folder* folder) {
  GraphCall call;
  call.method = "DELETE";
  call.url = FolderUrl(graph, folder);
  std::string answer;
  if (!graph.Run(call, &answer)) return false;
  graph.client().State().folderListValid = false;
  return true;
}

bool GraphRenameFolder(GraphSession& graph, IImap4Folder* folder, const std::string& name) {
  GraphCall call;
  call.method = "PATCH";
  call.url = FolderUrl(graph, folder);
  std::string body = BuildGraphRenameBody(name), answer;
  call.body = &body;
  call.contentType = "application/json";
  if (!graph.Run(call, &answer)) return false;
  // Read before SetPaths overwrites it: the old path supplies the parent part and the prefix by
  // which the folders below are recognised. Renaming Work/May to June gives Work/June, and
  // Work/May/Bills becomes Work/June/Bills.
  std::string old = Text(folder, &IImap4Folder::get_FullPath);
  size_t cut = old.find_last_of("/\\");
  std::string path = (cut == std::string::npos ? "" : old.substr(0, cut + 1)) + name;
  folder->put_Name(Bstr(name).get());
  SetPaths(folder, path);
  // The listed folders below it follow.
  for (ComPtr<IImap4Folder>& below : graph.client().State().folderList) {
    std::string p = Text(below.get(), &IImap4Folder::get_FullPath);
    // The added slash keeps a sibling such as Work/Mayor out.
    if (below.get() != folder && p.size() > old.size() && p.compare(0, old.size() + 1, old + "/") == 0)
      SetPaths(below.get(), path + p.substr(old.size()));
  }
  return true;
}

}  // namespace qp::exchange
