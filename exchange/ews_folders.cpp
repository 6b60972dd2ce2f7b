/*
 * Walks a mailbox's folder hierarchy, or the public one, and reads the selected folder's item
 * count, both as SOAP requests over an EwsCall. EwsListFolders starts a FolderWalk at the root.
 * Level sends one request for the direct children, Add turns each answer entry into a folder
 * object in the session's list, and Level then calls itself for entries that have children. The
 * walk's set of visited ids is shared by all its levels. EwsGetMailCount sends a single request
 * and needs no walk.
 */
#include "exchange/ews_folders.h"

#include <strings.h>

#include <algorithm>
#include <set>

#include "base/format_string.h"
#include "client/imap4_folder_tree.h"
#include "exchange/com_failure.h"
#include "exchange/com_text.h"
#include "exchange/ews_call.h"
#include "exchange/ews_envelope.h"
#include "exchange/ews_folder_reader.h"
#include "exchange/ews_namespaces.h"
#include "exchange/ews_sender.h"
#include "exchange/xml_escape.h"
#include "frame/companion.h"

namespace qp::exchange {
namespace {

using client::HttpSession;

constexpr char kWalkFault[] = "Invalid XML Parser error.";
constexpr char kCountFault[] = "Invalid XML Parser error";

// Names a well-known folder inside the element list. With an alias the folder id encloses that
// mailbox's address, XML-escaped; with an empty one it is a bare id, and no mailbox is named.
std::string MailboxOf(const char* distinguished, const char* list, const std::string& alias) {
  if (alias.empty()) return FormatString("<%s><t:DistinguishedFolderId Id=\"%s\"/></%s>", list, distinguished, list);
  return FormatString("<%s><t:DistinguishedFolderId Id=\"%s\"><t:Mailbox><t:EmailAddress>", list, distinguished) +
         XmlEscape(alias) + FormatString("</t:EmailAddress></t:Mailbox></t:DistinguishedFolderId></%s>", list);
}

std::string FolderIdOf(const char* list, const std::string& id) {
  return FormatString("<%s><t:FolderId Id=\"", list) + XmlEscape(id) + FormatString("\"/></%s>", list);
}

constexpr char kFolderShape[] = "<FolderShape><t:BaseShape>Default</t:BaseShape></FolderShape>";

// Takes path by value, so the caller's server path keeps its separators: with '/' as delimiter,
// "Inbox/Work" gives "Inbox\Work".
std::string LocalPathOf(std::string path, char delimiter) {
  std::replace(path.begin(), path.end(), delimiter, '\\');
  return path;
}

// One walk: the folders seen so far (a server may list a folder below
// itself) and the depth, held to what the client's tree can show.
class FolderWalk {
 public:
  FolderWalk(HttpSession& session, bool publicFolders) : s_(session), public_(publicFolders) {}

  bool Level(const std::string& parentPath, const std::string& parentId, int flags, int depth);

 private:
  bool Add(const std::string& path, const EwsFolderEntry& entry);
  client::FolderList& List() { return public_ ? s_.State().publicFolderList : s_.State().folderList; }

  HttpSession& s_;
  bool public_;
  // Folder ids met at any level of this walk; ids stay in it until the walk ends.
  std::set<std::string> visited_;
};

// False only when the folder object can't be created; the session's list is then unchanged.
bool FolderWalk::Add(const std::string& path, const EwsFolderEntry& entry) {
  frame::ComPtr<IImap4Folder> folder;
  if (FAILED(frame::CreateCompanion(CLSID_Imap4Folder, IID_IImap4Folder, folder.put())) || !folder) return false;
  folder->put_ServerPath(Bstr(path).get());
  folder->put_Name(Bstr(entry.name).get());
  folder->put_FullPath(Bstr(path).get());
  folder->put_LocalPath(Bstr(LocalPathOf(path, s_.State().delimiter)).get());
  folder->put_ChangeKey(Bstr(entry.changeKey).get());
  folder->put_UID(Bstr(entry.id).get());
  if (public_) folder->put_EWSPublicFolder(VARIANT_TRUE);
  List().push_back(std::move(folder));
  return true;
}

// Lists the children of parentId (empty for the root), depth first. On failure the folders
// appended so far stay in the session's list.
bool FolderWalk::Level(const std::string& parentPath, const std::string& parentId, int flags, int depth) {
  EwsCall call(s_);
  if (!call.Header()) return false;
  // The alias matters only at the root, since FindFolderRequest looks at the id first.
  EwsFolderParent parent{parentId, public_ ? std::string() : SettingText(s_.Server(), &IMailServer::get_Alias),
                         public_};
  if (!call.Send(FindFolderRequest(call.HeaderText(), parent), flags, "FindFolder", kWalkFault)) return false;
  std::vector<EwsFolderEntry> folders;
  DomFault dom;
  if (!ReadEwsFolders(call.Answer(), &folders, &dom)) return call.Fault(dom, kWalkFault);
  for (const EwsFolderEntry& entry : folders) {
    // A repeated id is neither listed again nor descended into, which ends a cycle in the server's
    // answers.
    if (!visited_.insert(entry.id).second) continue;
    std::string path = parentPath.empty() ? entry.name : parentPath + "/" + entry.name;
    // The fault passed is empty because creating the object failed, not a DOM call.
    if (!Add(path, entry)) return call.Fault(DomFault(), kWalkFault);
    // The root's children are at depth 0. A folder at depth kMaxFolderTreeDepth - 1 is still
    // listed, but its children aren't requested. The recursion passes 0 so that the caller's flags
    // go with the first request alone.
    if (entry.childCount > 0 && depth + 1 < kMaxFolderTreeDepth && !Level(path, entry.id, 0, depth + 1))
      return false;
  }
  return true;
}

}  // namespace

std::string FindFolderRequest(const std::string& header, const EwsFolderParent& parent) {
  std::string selector = !parent.id.empty()  ? FolderIdOf("ParentFolderIds", parent.id)
                         : parent.publicRoot ? MailboxOf("publicfoldersroot", "ParentFolderIds", "")
                                             : MailboxOf("msgfolderroot", "ParentFolderIds", parent.alias);
  return EwsEnvelopeStart() + header + "<s:Body>" +
         FormatString("<FindFolder Traversal=\"Shallow\" xmlns=\"%s\">", kEwsMessagesNamespace) + kFolderShape +
         selector + "</FindFolder></s:Body></s:Envelope>";
}

std::string GetFolderRequest(const std::string& header, const std::string& selectedFolder, const std::string& alias) {
  // "inbox" in any letter case means the well-known folder; other text is taken as a folder id,
  // and alias is then ignored.
  std::string selector = strcasecmp(selectedFolder.c_str(), "inbox") == 0 ? MailboxOf("inbox", "FolderIds", alias)
                                                                         : FolderIdOf("FolderIds", selectedFolder);
  return EwsEnvelopeStart() + header + "<s:Body>" + FormatString("<GetFolder xmlns=\"%s\">", kEwsMessagesNamespace) +
         kFolderShape + selector + "</GetFolder></s:Body></s:Envelope>";
}

bool EwsListFolders(HttpSession& session, bool publicFolders, int flags) {
  // A new walk for each call starts with no visited ids, and the list isn't cleared first, so
  // listing twice appends the folders twice.
  return FolderWalk(session, publicFolders).Level("", "", flags, 0);
}

bool EwsGetMailCount(HttpSession& session, LONG* count) {
  EwsCall call(session);
  if (!call.Header()) return false;
  std::string alias = SettingText(session.Server(), &IMailServer::get_Alias);
  if (!call.Send(GetFolderRequest(call.HeaderText(), session.State().selectedFolderPath, alias), 0, "GetFolder",
                 kCountFault))
    return false;
  DomFault dom;
  if (!ReadEwsTotalCount(call.Answer(), count, &dom)) return call.Fault(dom, kCountFault);
  return true;
}

}  // namespace qp::exchange
