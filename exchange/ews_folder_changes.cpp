/*
 * Each change goes to the server first, and the local objects follow once it has succeeded, so a
 * refused request leaves paths, ids and the folder list as they were. Creating reads the new id
 * from the answer and builds a folder object around it, deleting drops the matching entry from the
 * session's list, and renaming rewrites the given object in place. Folders are named to the server
 * by UID; the paths are local bookkeeping derived from the parent or the old path.
 */
#include "exchange/ews_folder_changes.h"

#include <algorithm>

#include "base/format_string.h"
#include "exchange/com_text.h"
#include "exchange/ews_call.h"
#include "exchange/ews_namespaces.h"
#include "exchange/xml_escape.h"
#include "frame/companion.h"

namespace qp::exchange {
namespace {

constexpr char kFolderFault[] = "Invalid XML Parser error";

std::string Text(IImap4Folder* folder, HRESULT (STDMETHODCALLTYPE IImap4Folder::*get)(BSTR*)) {
  Bstr text;
  (folder->*get)(text.put());
  return text.Utf8();
}

// The preset VARIANT_FALSE makes a folder whose property can't be read count as private.
bool IsPublic(IImap4Folder* folder) {
  VARIANT_BOOL value = VARIANT_FALSE;
  folder->get_EWSPublicFolder(&value);
  return value == VARIANT_TRUE;
}

std::string Backslashed(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// The three paths must change together. The first two take the path as given and the local one
// takes backslashes: "Inbox/Work" is stored as "Inbox\Work" there.
void SetPaths(IImap4Folder* folder, const std::string& path) {
  folder->put_FullPath(Bstr(path).get());
  folder->put_ServerPath(Bstr(path).get());
  folder->put_LocalPath(Bstr(Backslashed(path)).get());
}

// Without an alias the server looks for the folder in the mailbox the request acts for; with one,
// the Mailbox element points it to that mailbox instead.
std::string DistinguishedParent(const char* id, const std::string& alias) {
  if (alias.empty()) return FormatString("<ParentFolderId><t:DistinguishedFolderId Id=\"%s\"/></ParentFolderId>", id);
  return FormatString("<ParentFolderId><t:DistinguishedFolderId Id=\"%s\"><t:Mailbox><t:EmailAddress>", id) +
         XmlEscape(alias) + "</t:EmailAddress></t:Mailbox></t:DistinguishedFolderId></ParentFolderId>";
}

// The parent selector of a new folder and whether the folder is public.
std::string ParentSelector(client::HttpSession& session, IImap4Folder* parent, bool* isPublic) {
  if (parent) {
    *isPublic = IsPublic(parent);
    // A parent's id is enough for public and private folders alike; the distinguished names below
    // serve only when there is no parent.
    return "<ParentFolderId><t:FolderId Id=\"" + XmlEscape(Text(parent, &IImap4Folder::get_UID)) +
           "\"/></ParentFolderId>";
  }
  *isPublic = session.State().selectedFolderIsPublic;
  // The public root is not part of a mailbox, so the alias is left out here.
  if (*isPublic) return DistinguishedParent("publicfoldersroot", "");
  return DistinguishedParent("msgfolderroot", SettingText(session.Server(), &IMailServer::get_Alias));
}

std::string TypesDeclaration() { return FormatString("  xmlns:t=\"%s\"", kEwsTypesNamespace); }

}  // namespace

frame::ComPtr<IImap4Folder> EwsCreateFolder(client::HttpSession& session, IImap4Folder* parent, const std::string& name) {
  frame::ComPtr<IImap4Folder> folder;
  bool isPublic = false;
  std::string element = FormatString("<CreateFolder xmlns=\"%s\">", kEwsMessagesNamespace) +
                        ParentSelector(session, parent, &isPublic) + "<Folders><t:Folder><t:DisplayName>" +
                        XmlEscape(name) + "</t:DisplayName></t:Folder></Folders></CreateFolder>";
  EwsCall call(session);
  if (!call.Header() || !call.Send(call.Head() + element + kEwsBodyEnd, 0, "CreateFolder", kFolderFault))
    return folder;
  DomFault dom;
  DomNode created = call.Select("CreateFolder", "m:Folders/t:Folder", &dom);
  DomNode idNode = SelectNode(created.get(), "t:FolderId", &dom);
  std::string id;
  // An answer without an id is a failure, since later requests could not name the folder.
  if (!idNode || !AttributeText(idNode.get(), "Id", &id, &dom)) {
    call.Fault(dom, kFolderFault);
    return folder;
  }
  // Parent "Inbox" and name "Work" give "Inbox/Work"; without a parent, or with an empty parent
  // path, the result is "Work" with no leading slash.
  std::string path = parent ? Text(parent, &IImap4Folder::get_FullPath) : "";
  if (!path.empty()) path += "/";
  path += name;
  if (FAILED(frame::CreateCompanion(CLSID_Imap4Folder, IID_IImap4Folder, folder.put())) || !folder) {
    session.SetNativeError(static_cast<DWORD>(E_OUTOFMEMORY), "CreateFolder");
    return frame::ComPtr<IImap4Folder>();
  }
  folder->put_UID(Bstr(id).get());
  SetPaths(folder.get(), path);
  folder->put_Name(Bstr(name).get());
  folder->put_EWSPublicFolder(isPublic ? VARIANT_TRUE : VARIANT_FALSE);
  // A list that isn't valid gets no entry, as it would then hold this one folder and pass for more
  // than it is. Public folders are kept out of it.
  if (session.State().folderListValid && !isPublic) session.State().folderList.push_back(folder);
  return folder;
}

bool EwsDeleteFolder(client::HttpSession& session, IImap4Folder* folder) {
  std::string uid = Text(folder, &IImap4Folder::get_UID);
  // HardDelete removes the folder for good instead of moving it to the deleted items.
  std::string element = FormatString("<DeleteFolder xmlns=\"%s\"", kEwsMessagesNamespace) + TypesDeclaration() +
                        "  DeleteType=\"HardDelete\" ><FolderIds><t:FolderId Id=\"" + XmlEscape(uid) +
                        "\" /></FolderIds></DeleteFolder>";
  EwsCall call(session);
  if (!call.Header() || !call.Send(call.Head() + element + kEwsBodyEnd, 0, "DeleteFolder", kFolderFault)) return false;
  client::FolderList& list = session.State().folderList;
  // Compared by UID, not by pointer, because the caller's object need not be the one in the list.
  auto same = [&](const frame::ComPtr<IImap4Folder>& entry) { return Text(entry.get(), &IImap4Folder::get_UID) == uid; };
  auto found = std::find_if(list.begin(), list.end(), same);
  // Finding no entry is normal, for a public folder for instance, and the deletion still counts as
  // done.
  if (found != list.end()) list.erase(found);
  return true;
}

bool EwsRenameFolder(client::HttpSession& session, IImap4Folder* folder, const std::string& name) {
  std::string element = FormatString("<UpdateFolder xmlns=\"%s\"", kEwsMessagesNamespace) + TypesDeclaration() +
                        "><FolderChanges><t:FolderChange><t:FolderId Id=\"" +
                        XmlEscape(Text(folder, &IImap4Folder::get_UID)) + "\" ChangeKey=\"" +
                        XmlEscape(Text(folder, &IImap4Folder::get_ChangeKey)) +
                        "\" /><t:Updates><t:SetFolderField><t:FieldURI FieldURI=\"folder:DisplayName\"/><t:Folder>"
                        "<t:DisplayName>" +
                        XmlEscape(name) +
                        "</t:DisplayName></t:Folder></t:SetFolderField></t:Updates></t:FolderChange></FolderChanges>"
                        "</UpdateFolder>";
  EwsCall call(session);
  if (!call.Header() || !call.Send(call.Head() + element + kEwsBodyEnd, 0, "UpdateFolder", kFolderFault)) return false;
  DomFault dom;
  DomNode idNode = call.Select("UpdateFolder", "m:Folders/t:Folder/t:FolderId", &dom);
  std::string id, changeKey;
  // An answer without a folder id is accepted and the old id stays. When there is one, both
  // attributes are read before either is stored, so the object never holds a new id with an old
  // change key.
  if (dom.failed || (idNode && (!AttributeText(idNode.get(), "Id", &id, &dom) ||
                                !AttributeText(idNode.get(), "ChangeKey", &changeKey, &dom))))
    return call.Fault(dom, kFolderFault);
  // The change key names a version of the folder, and the rename made a new one; the next
  // UpdateFolder has to send it.
  if (idNode) {
    folder->put_UID(Bstr(id).get());
    folder->put_ChangeKey(Bstr(changeKey).get());
  }
  std::string old = Text(folder, &IImap4Folder::get_FullPath);
  size_t cut = old.find_last_of("/\\");
  // "Inbox/Old" renamed to "New" has its cut at 5, keeps "Inbox/" and becomes "Inbox/New". A path
  // without a separator is replaced whole.
  std::string path = cut == std::string::npos ? name : old.substr(0, cut + 1) + name;
  folder->put_Name(Bstr(name).get());
  SetPaths(folder, path);
  return true;
}

}  // namespace qp::exchange
