/*
 * Lists, creates, deletes and renames mailbox folders over WebDAV, keeping the session's folder
 * list and the folder objects in step with the server. Listing is a depth-first recursion: Level
 * sends one query and hands each response to Folder, which stores the folder and calls Level again
 * for its subfolders. The other operations take their URL from the UID of a folder object, so that
 * property has to stay a usable href. Objects are changed or added to the list only after the
 * server has accepted the request.
 */
#include "exchange/webdav_folders.h"

#include <algorithm>
#include <cstdlib>
#include <set>

#include "client/imap4_folder_tree.h"
#include "exchange/com_text.h"
#include "exchange/exchange_sql.h"
#include "exchange/webdav_answer.h"
#include "exchange/webdav_url.h"
#include "frame/companion.h"

namespace qp::exchange {
namespace {

using client::HttpSession;

// Asks for just the two properties WebDavCreateFolder reads back, so the new object carries the
// name and href the server reports, not the ones requested.
constexpr char kPropfindNew[] =
    "<?xml version=\"1.0\"?><a:propfind xmlns:a=\"DAV:\"><a:prop><a:href/></a:prop>"
    "<a:prop><a:displayname/></a:prop></a:propfind>";

// The name and href come from the server; the path is put together here from the parent's path and
// the name.
struct FolderEntry {
  std::string name;
  std::string href;
  std::string path;
};

// A null folder and a failed getter both give empty text, so a caller cannot tell them from an
// empty property.
std::string Text(IImap4Folder* folder, HRESULT (STDMETHODCALLTYPE IImap4Folder::*get)(BSTR*)) {
  Bstr value;
  if (!folder || FAILED((folder->*get)(value.put()))) return {};
  return value.Utf8();
}

std::string Backslashed(std::string path, char delimiter) {
  std::replace(path.begin(), path.end(), delimiter, '\\');
  return path;
}

// Null when the object cannot be made. The server and full paths are the same text, and the local
// path differs only in its separator: "Inbox/Work" becomes "Inbox\Work".
frame::ComPtr<IImap4Folder> MakeFolder(const FolderEntry& entry) {
  frame::ComPtr<IImap4Folder> folder;
  if (FAILED(frame::CreateCompanion(CLSID_Imap4Folder, IID_IImap4Folder, folder.put())) || !folder) return folder;
  folder->put_ServerPath(Bstr(entry.path).get());
  folder->put_Name(Bstr(entry.name).get());
  folder->put_FullPath(Bstr(entry.path).get());
  folder->put_LocalPath(Bstr(Backslashed(entry.path, '/')).get());
  folder->put_UID(Bstr(entry.href).get());
  return folder;
}

// One walk: the hrefs seen so far (a server may list a folder below
// itself) and the depth, held to what the client's tree can show.
class FolderWalk {
 public:
  explicit FolderWalk(WebDavContext& dav) : dav_(dav), s_(dav.session) {}

  bool Level(const std::string& parentPath, const std::string& scope, int flags, int depth);

 private:
  bool Folder(IXMLDOMNode* response, const std::string& parentPath, int depth, DomFault* fault);

  WebDavContext& dav_;
  HttpSession& s_;
  // Shared by all levels of one walk, so a folder met again at another depth is still recognised.
  std::set<std::string> visited_;
};

bool FolderWalk::Folder(IXMLDOMNode* response, const std::string& parentPath, int depth, DomFault* fault) {
  FolderEntry entry;
  std::string subs, inbox;
  if (!NodeText(response, "a:propstat/a:prop/a:displayname", &entry.name, fault) ||
      !NodeText(response, "a:propstat/a:prop/a:href", &entry.href, fault) ||
      !NodeText(response, "a:propstat/a:prop/a:hassubs", &subs, fault))
    return WebDavReadFailure(s_, *fault);
  // A repeated href counts as success but is neither stored nor descended into, which ends a cycle
  // in the server's answers.
  if (!visited_.insert(entry.href).second) return true;
  entry.path = parentPath.empty() ? entry.name : parentPath + "/" + entry.name;
  // The inbox property is compared with the href stripped of its outer slashes, while the selected
  // path keeps the href as received. A response without a matching inbox value goes on as an
  // ordinary folder; only a recorded fault stops the walk, in the check below.
  if (NodeText(response, "a:propstat/a:prop/d:inbox", &inbox, fault) && inbox == TrimSlashes(entry.href))
    s_.State().selectedFolderPath = entry.href;
  if (fault->failed) return WebDavReadFailure(s_, *fault);
  frame::ComPtr<IImap4Folder> folder = MakeFolder(entry);
  if (!folder) return WebDavReadFailure(s_, DomFault());
  // Stored before the descent, so that a parent stands ahead of its subfolders in the flat list.
  s_.State().folderList.push_back(std::move(folder));
  // Text that is not a positive number counts as no subfolders. The depth starts at 0, so with a
  // limit of 3 the levels 0, 1 and 2 would be queried; folders on the last level are still listed,
  // but not opened.
  if (std::strtol(subs.c_str(), nullptr, 10) <= 0 || depth + 1 >= kMaxFolderTreeDepth) return true;
  return Level(entry.path, entry.href, 0, depth + 1);
}

// The request goes to the mailbox URL on every level; only the scope inside the query changes, and
// an empty scope means the mailbox itself. The first failure ends the whole walk, and the folders
// stored until then stay in the list.
bool FolderWalk::Level(const std::string& parentPath, const std::string& scope, int flags, int depth) {
  std::string mailbox = WebDavBaseUrl(s_.Server());
  std::string body = FolderQuery(scope.empty() ? mailbox : scope);
  std::string answer;
  if (!WebDavRequest(dav_, {mailbox, "SEARCH", "text/xml", &body, nullptr, flags}, &answer)) return false;
  WebDavAnswer read;
  DomFault fault;
  if (!read.Load(answer, &fault)) return WebDavReadFailure(s_, fault);
  for (const DomNode& response : read.Responses())
    if (!Folder(response.get(), parentPath, depth, &fault)) return false;
  return true;
}

}  // namespace

// The scope stands inside an SQL string inside XML, so it has to pass through SqlXmlLiteral before
// it is inserted.
std::string FolderQuery(const std::string& scope) {
  return std::string("<?xml version=\"1.0\"?><D:searchrequest xmlns:D=\"DAV:\"><D:sql>") +
         "SELECT \"urn:schemas:httpmail:inbox\", \"DAV:href\", \"DAV:displayname\", \"DAV:hassubs\" " +
         "FROM SCOPE('hierarchical traversal of \"" + SqlXmlLiteral(scope) + "\"') " +
         "WHERE \"DAV:contentclass\" = 'urn:content-classes:mailfolder' OR  "
         "\"DAV:contentclass\" = 'urn:content-classes:folder'</D:sql></D:searchrequest>";
}

// Each call starts with an empty set of visited hrefs. The folder list is appended to and not
// cleared here.
bool WebDavListFolders(WebDavContext& dav, int flags) { return FolderWalk(dav).Level("", "", flags, 0); }

frame::ComPtr<IImap4Folder> WebDavCreateFolder(WebDavContext& dav, IImap4Folder* parent, const std::string& name) {
  HttpSession& s = dav.session;
  // The name is appended directly, so the base must end in "/". The mailbox URL gets one here, and
  // a rename stores its new UID with one.
  std::string base = parent ? Text(parent, &IImap4Folder::get_UID) : WebDavBaseUrl(s.Server()) + "/";
  // Encoded as the rename encodes: "#", "%", blanks and non-ASCII names.
  std::string url = base + PercentEncode(name) + "/";
  std::string empty, propfind = kPropfindNew, answer;
  // The PROPFIND can only follow a successful MKCOL. When it or the reading of its answer fails,
  // the result is null although the folder may already exist on the server.
  if (!WebDavRequest(dav, {url, "MKCOL", "text/xml", &empty}, &answer) ||
      !WebDavRequest(dav, {url, "PROPFIND", "text/xml", &propfind}, &answer))
    return {};
  WebDavAnswer read;
  DomFault fault;
  FolderEntry entry;
  if (!read.Load(answer, &fault) || read.Responses().empty() ||
      !NodeText(read.Responses()[0].get(), "a:propstat/a:prop/a:displayname", &entry.name, &fault) ||
      !NodeText(read.Responses()[0].get(), "a:propstat/a:prop/a:href", &entry.href, &fault)) {
    WebDavReadFailure(s, fault);
    return {};
  }
  entry.path = parent ? Text(parent, &IImap4Folder::get_FullPath) + "/" + entry.name : entry.name;
  frame::ComPtr<IImap4Folder> folder = MakeFolder(entry);
  if (!folder) {
    WebDavReadFailure(s, DomFault());
    return {};
  }
  // Only a list marked valid takes the new folder; the list and the caller then share one object.
  if (s.State().folderListValid) s.State().folderList.push_back(folder);
  return folder;
}

// Only the server is asked to delete; the folder object and the session's list stay as they are.
bool WebDavDeleteFolder(WebDavContext& dav, IImap4Folder* folder) {
  std::string url = Text(folder, &IImap4Folder::get_UID), answer;
  return WebDavRequest(dav, {url, "DELETE", "text/xml"}, &answer);
}

bool WebDavRenameFolder(WebDavContext& dav, IImap4Folder* folder, const std::string& name) {
  std::string old = Text(folder, &IImap4Folder::get_UID);
  std::string trimmed = TrimSlashes(old);
  size_t last = trimmed.rfind('/');
  std::string parent = last == std::string::npos ? trimmed : trimmed.substr(0, last + 1);
  std::string target = parent + PercentEncode(name);
  std::string empty, answer;
  if (!WebDavRequest(dav, {old, "MOVE", "text/xml", &empty, &target}, &answer)) return false;
  std::string fullPath = Text(folder, &IImap4Folder::get_FullPath);
  // Either separator may stand in the stored path. "Inbox/Old" renamed to New becomes "Inbox/New";
  // a path without a separator becomes the bare name.
  size_t cut = fullPath.find_last_of("\\/");
  std::string path = (cut == std::string::npos ? std::string() : fullPath.substr(0, cut + 1)) + name;
  folder->put_Name(Bstr(name).get());
  folder->put_FullPath(Bstr(path).get());
  folder->put_ServerPath(Bstr(path).get());
  folder->put_LocalPath(Bstr(Backslashed(path, dav.session.State().delimiter)).get());
  // The end slash is put back because folder creation appends a child's name directly to this UID.
  folder->put_UID(Bstr(TrimSlashes(target) + "/").get());
  return true;
}

}  // namespace qp::exchange
