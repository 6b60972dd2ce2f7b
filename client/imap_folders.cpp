/*
 * Keeps the session's folder list and runs the folder commands against the server. A refresh
 * builds the list from LIST, marks the subscribed folders from LSUB, adds placeholders for
 * unlisted parents and sets folderListValid last. Create and delete then edit the list in place,
 * while rename makes it invalid. A folder carries two paths: ServerPath, in the server's encoding,
 * goes into commands, and FullPath is the decoded text from which LocalPath is made.
 */
#include "client/imap_folders.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/string_convert.h"
#include "client/imap_command_text.h"
#include "client/imap4_folder_tree.h"
#include "client/imap_folder_name.h"
#include "client/imap_list_parse.h"
#include "client/back_end_session.h"
#include "frame/companion.h"

namespace qp::client {
namespace {

using frame::ComPtr;
using Getter = HRESULT (STDMETHODCALLTYPE IImap4Folder::*)(BSTR*);
using Putter = HRESULT (STDMETHODCALLTYPE IImap4Folder::*)(BSTR);

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return Lower(x) == Lower(y);
         });
}

// Mailbox names are case-sensitive on the server except INBOX, so "Work"
// and "work" are two folders and must never stand for each other.
bool SameServerName(std::string_view a, std::string_view b) {
  return a == b || (EqualsNoCase(a, "INBOX") && EqualsNoCase(b, "INBOX"));
}

// A failed getter gives "", which callers cannot tell from an empty property.
std::string Text(IImap4Folder* folder, Getter get) {
  BSTR value = nullptr;
  if (FAILED((folder->*get)(&value))) return {};
  std::string text = BstrToString(value, 65001);
  SysFreeString(value);
  return text;
}

void SetText(IImap4Folder* folder, Putter put, const std::string& text) {
  BSTR value = StringToBstr(text.c_str(), 65001);
  (folder->*put)(value);
  SysFreeString(value);
}

// A property that cannot be read counts as false.
bool Flag(IImap4Folder* folder, HRESULT (STDMETHODCALLTYPE IImap4Folder::*get)(VARIANT_BOOL*)) {
  VARIANT_BOOL value = VARIANT_FALSE;
  return SUCCEEDED((folder->*get)(&value)) && value == VARIANT_TRUE;
}

bool IsOk(const Reply& reply) { return EqualsNoCase(reply.status, "OK"); }

void Refuse(BackEndSession& session, const Reply& reply) {
  session.SetServerRefusal(reply.status.c_str(), "Mail Server: " + reply.text);
}

// Sends command; true only on an OK answer, the refusal recorded otherwise.
bool RunOk(BackEndSession& session, ImapCommands& imap, const std::string& command, Reply* reply) {
  // When Run fails there is no reply to judge, so no refusal is recorded here.
  if (!imap.Run(command, reply)) return false;
  if (IsOk(*reply)) return true;
  Refuse(session, *reply);
  return false;
}

// "<verb> <quoted name>..." with every name through the command-text
// helper; a name that cannot be sent is refused with the method's label.
bool BuildCommand(BackEndSession& session, const char* verb, std::initializer_list<std::string_view> names,
                  const char* label, std::string* command) {
  *command = verb;
  // The verb may carry fixed arguments of its own, as LIST "" does for ImapSelectFolder. After a
  // refusal command holds a partial line and must not be sent.
  for (std::string_view name : names) {
    command->push_back(' ');
    if (!AppendQuoted(name, command)) {
      session.SetNativeError(kCommandTextRefused, label);
      return false;
    }
  }
  return true;
}

// LocalPath is derived from fullPath with the session's current delimiter, so that must be known
// before folders are made. An empty result means the object could not be created, with the
// activation status stored as the session's error.
ComPtr<IImap4Folder> NewFolder(BackEndSession& session, const std::string& serverPath, const std::string& fullPath,
                               const std::string& name) {
  ComPtr<IImap4Folder> folder;
  HRESULT hr = frame::CreateCompanion(CLSID_Imap4Folder, IID_IImap4Folder, folder.put());
  if (FAILED(hr)) {
    session.SetNativeError(static_cast<DWORD>(hr));
    return {};
  }
  SetText(folder.get(), &IImap4Folder::put_ServerPath, serverPath);
  SetText(folder.get(), &IImap4Folder::put_FullPath, fullPath);
  SetText(folder.get(), &IImap4Folder::put_Name, name);
  SetText(folder.get(), &IImap4Folder::put_LocalPath, LocalPathOf(fullPath, session.State().delimiter));
  return folder;
}

// The match is on part of the lowered text, so "\Noselect" is found in any letter case and among
// other flags.
bool HasNoSelect(std::string flags) {
  std::transform(flags.begin(), flags.end(), flags.begin(), Lower);
  return flags.find("noselect") != std::string::npos;
}

// One folder per LIST entry with a name.
bool AddListed(BackEndSession& session, const ImapListEntry& entry) {
  std::string decoded = DecodeImapFolderName(entry.mailbox.c_str());
  // An entry without a name is passed over and does not fail the refresh.
  if (decoded.empty()) return true;
  ComPtr<IImap4Folder> folder =
      NewFolder(session, entry.mailbox, decoded, FolderNameOf(decoded, session.State().delimiter));
  if (!folder) return false;
  SetText(folder.get(), &IImap4Folder::put_IMAP4FolderFlags, entry.flags);
  folder->put_NoSelect(HasNoSelect(entry.flags) ? VARIANT_TRUE : VARIANT_FALSE);
  session.State().folderList.push_back(std::move(folder));
  return true;
}

std::string FoldedCase(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), Lower);
  return out;
}

// The key under which SameServerName finds a server name.
std::string ServerNameKey(std::string_view name) {
  // All spellings of INBOX share one key and other names stay as they are, so equal keys mean just
  // what SameServerName means.
  return EqualsNoCase(name, "INBOX") ? std::string("INBOX") : std::string(name);
}

// Marks the folders LSUB names. A refused LSUB leaves no marks and no
// error; a failed send or read fails the refresh.
bool MarkSubscribed(BackEndSession& session, ImapCommands& imap) {
  Reply reply;
  if (!imap.Run("LSUB \"\" \"*\"", &reply)) return false;
  if (!IsOk(reply)) return true;
  // Each server name converted once; the first folder of a name is marked.
  std::unordered_map<std::string, IImap4Folder*> byServerName;
  for (const ComPtr<IImap4Folder>& folder : session.State().folderList)
    byServerName.emplace(ServerNameKey(Text(folder.get(), &IImap4Folder::get_ServerPath)), folder.get());
  for (const ImapListEntry& entry : ParseListEntries(reply.Data(), "LSUB")) {
    if (DecodeImapFolderName(entry.mailbox.c_str()).empty()) continue;
    auto found = byServerName.find(ServerNameKey(entry.mailbox));
    // A subscribed name that LIST did not return is ignored; no folder is made for it.
    if (found != byServerName.end()) found->second->put_Subscribed(VARIANT_TRUE);
  }
  return true;
}

// Placeholders for the parents the server did not list. Their server name
// is the matching prefix of the child's server name (the delimiter never
// occurs inside a modified UTF-7 run), so commands on them name the right
// mailbox even for non-ASCII levels. Only levels a folder tree can show
// get one. known holds every full path of the list, case folded.
bool AddMissingParents(BackEndSession& session, const std::string& fullPath, const std::string& serverPath,
                       std::unordered_set<std::string>* known) {
  const char delimiter = session.State().delimiter;
  std::vector<std::string> levels = SplitFolderPath(fullPath, delimiter);
  std::vector<std::string> serverLevels = SplitFolderPath(serverPath, delimiter);
  // A path of n levels has n - 1 parents, hence the loop from 1 to below shown: "A/B/C" gives "A"
  // and "A/B". The limit stops after kMaxFolderTreeDepth parents.
  size_t shown = std::min(levels.size(), static_cast<size_t>(kMaxFolderTreeDepth) + 1);
  for (size_t k = 1; k < shown; ++k) {
    std::string prefix = JoinFolderPath(levels, k, delimiter);
    // The insert both tests and records the prefix, so a parent shared by several children gets
    // one placeholder.
    if (!known->insert(FoldedCase(prefix)).second) continue;
    // With equal level counts the server's own spelling is cut at the same level; otherwise the
    // levels do not correspond and the decoded prefix is encoded again.
    std::string serverPrefix = serverLevels.size() == levels.size() ? JoinFolderPath(serverLevels, k, delimiter)
                                                                    : EncodedImapFolderName(prefix);
    ComPtr<IImap4Folder> folder = NewFolder(session, serverPrefix, prefix, FolderNameOf(prefix, delimiter));
    if (!folder) return false;
    SetText(folder.get(), &IImap4Folder::put_IMAP4FolderFlags, "\\NoSelect");
    folder->put_NoSelect(VARIANT_TRUE);
    session.State().folderList.push_back(std::move(folder));
  }
  return true;
}

bool CompleteFolderList(BackEndSession& session) {
  auto& list = session.State().folderList;
  // The number of listed folders is fixed and their paths are copied first, because
  // AddMissingParents appends to this same list. All listed paths must also be in known before the
  // first parent is looked for, or a parent listed after its child would get a placeholder besides
  // its real entry.
  size_t listed = list.size();
  std::vector<std::pair<std::string, std::string>> paths;
  std::unordered_set<std::string> known;
  paths.reserve(listed);
  for (size_t i = 0; i < listed; ++i) {
    paths.emplace_back(Text(list[i].get(), &IImap4Folder::get_FullPath), Text(list[i].get(), &IImap4Folder::get_ServerPath));
    known.insert(FoldedCase(paths.back().first));
  }
  for (const auto& [fullPath, serverPath] : paths)
    if (!AddMissingParents(session, fullPath, serverPath, &known)) return false;
  return true;
}

// The path up to and including its last delimiter ("" when there is none).
std::string ParentPrefix(const std::string& path, char delimiter) {
  // A delimiter of NUL stands for a server without hierarchy, where no path has a parent. With
  // "/", "Work/Old" gives "Work/" and "Work" gives "".
  size_t last = delimiter ? path.rfind(delimiter) : std::string::npos;
  return last == std::string::npos ? std::string() : path.substr(0, last + 1);
}

}  // namespace

// The result has at least one level, even for an empty path. Empty levels are kept: "A//B" gives
// "A", "" and "B", and "A/" gives "A" and "". With a NUL delimiter the whole path is one level.
std::vector<std::string> SplitFolderPath(std::string_view path, char delimiter) {
  std::vector<std::string> levels;
  size_t start = 0;
  for (size_t i = 0; delimiter && i < path.size(); ++i) {
    if (path[i] != delimiter) continue;
    levels.emplace_back(path.substr(start, i - start));
    start = i + 1;
  }
  levels.emplace_back(path.substr(start));
  return levels;
}

std::string JoinFolderPath(const std::vector<std::string>& levels, size_t count, char delimiter) {
  // A count of 0 means all levels, not none, so a caller that wants a prefix must pass 1 or more.
  if (count == 0 || count > levels.size()) count = levels.size();
  std::string joined;
  for (size_t i = 0; i < count; ++i) {
    if (i > 0 && delimiter) joined.push_back(delimiter);
    joined += levels[i];
  }
  return joined;
}

std::string FolderNameOf(std::string_view path, char delimiter) {
  size_t last = delimiter ? path.rfind(delimiter) : std::string_view::npos;
  // A path that ends in the delimiter has no last level to name it by and is returned whole:
  // "Work/" stays "Work/", while "Work/Old" gives "Old".
  if (last == std::string_view::npos || last + 1 == path.size()) return std::string(path);
  return std::string(path.substr(last + 1));
}

std::string LocalPathOf(std::string_view path, char delimiter) {
  std::string local(path);
  // The folder tree and the search split and compare paths by "\", whatever delimiter the server
  // uses.
  if (delimiter) std::replace(local.begin(), local.end(), delimiter, '\\');
  return local;
}

bool ImapRefreshFolderList(BackEndSession& session, ImapCommands& imap) {
  // A valid list is used again without asking the server; clearing folderListValid is what forces
  // a new LIST.
  if (session.State().folderListValid) return true;
  session.State().folderList.clear();
  Reply reply;
  if (!RunOk(session, imap, "LIST \"\" \"*\"", &reply)) return false;
  for (const ImapListEntry& entry : ParseListEntries(reply.Data(), "LIST")) {
    if (!AddListed(session, entry)) return false;
  }
  if (!MarkSubscribed(session, imap)) {
    session.State().folderList.clear();
    return false;
  }
  if (!CompleteFolderList(session)) return false;
  // Set after all steps have succeeded. A refresh that fails midway leaves it false, so the next
  // call discards whatever was gathered and starts again.
  session.State().folderListValid = true;
  return true;
}

ComPtr<IImap4Folder> ImapCreateFolder(BackEndSession& session, ImapCommands& imap, IImap4Folder* parent,
                                      const std::string& name) {
  const char delimiter = session.State().delimiter;
  std::string serverName = EncodedImapFolderName(name);
  std::string fullPath = name;
  if (parent) {
    // Without a hierarchy there is nothing to create a folder below.
    if (!delimiter) {
      session.SetNativeError(kCommandTextRefused, "CreateFolder [RootFolder]");
      return {};
    }
    // The parent's server path is already encoded and is used as it stands; the new level alone is
    // encoded. Below "Work" with "/", the name "café" gives the server name "Work/caf&AOk-" and
    // the full path "Work/café".
    serverName = Text(parent, &IImap4Folder::get_ServerPath) + delimiter + serverName;
    fullPath = Text(parent, &IImap4Folder::get_FullPath) + delimiter + name;
  }
  std::string command;
  Reply reply;
  if (!BuildCommand(session, "CREATE", {serverName}, "CreateFolder [RootFolder]", &command) ||
      !RunOk(session, imap, command, &reply))
    return {};
  ComPtr<IImap4Folder> folder = NewFolder(session, serverName, fullPath, name);
  // The list and the caller share the same object. An invalid list is left alone, since the next
  // refresh clears it and asks the server anew.
  if (folder && session.State().folderListValid) session.State().folderList.push_back(folder);
  return folder;
}

bool ImapDeleteFolder(BackEndSession& session, ImapCommands& imap, IImap4Folder* folder) {
  std::string serverPath = Text(folder, &IImap4Folder::get_ServerPath);
  std::string command;
  Reply reply;
  if (!BuildCommand(session, "DELETE", {serverPath}, "DeleteFolder [oFolder]", &command) ||
      !RunOk(session, imap, command, &reply))
    return false;
  auto& list = session.State().folderList;
  // The entry is looked for by server name and not by pointer, because the caller's object need
  // not be the one in the list. Finding none is no error.
  auto found = std::find_if(list.begin(), list.end(), [&](const ComPtr<IImap4Folder>& f) {
    return SameServerName(Text(f.get(), &IImap4Folder::get_ServerPath), serverPath);
  });
  if (found != list.end()) list.erase(found);
  return true;
}

bool ImapRenameFolder(BackEndSession& session, ImapCommands& imap, IImap4Folder* folder, const std::string& newName) {
  const char delimiter = session.State().delimiter;
  std::string oldServer = Text(folder, &IImap4Folder::get_ServerPath);
  // The last level alone is replaced, so the folder stays below its parent: "Work/Old" renamed to
  // "New" becomes "Work/New".
  std::string newServer = ParentPrefix(oldServer, delimiter) + EncodedImapFolderName(newName);
  std::string command;
  Reply reply;
  if (!BuildCommand(session, "RENAME", {oldServer, newServer}, "RenameFolder [oFolder]", &command) ||
      !RunOk(session, imap, command, &reply))
    return false;
  std::string fullPath = ParentPrefix(Text(folder, &IImap4Folder::get_FullPath), delimiter) + newName;
  // The caller's object is rewritten after the server's OK, so a refused rename leaves its old
  // paths in place.
  SetText(folder, &IImap4Folder::put_ServerPath, newServer);
  SetText(folder, &IImap4Folder::put_Name, newName);
  SetText(folder, &IImap4Folder::put_FullPath, fullPath);
  SetText(folder, &IImap4Folder::put_LocalPath, LocalPathOf(fullPath, delimiter));
  // Sub-folders in the list still carry paths that begin with the old name, so the whole list has
  // to be fetched again.
  session.State().folderListValid = false;
  return true;
}

bool ImapSelectFolder(BackEndSession& session, ImapCommands& imap, IImap4Folder* folder) {
  std::string serverPath = Text(folder, &IImap4Folder::get_ServerPath);
  std::string command;
  Reply reply;
  // The command sent is LIST with the one name, not SELECT; after an OK the folder is noted in the
  // session state.
  if (!BuildCommand(session, "LIST \"\"", {serverPath}, "SelectFolder [oFolder]", &command) ||
      !RunOk(session, imap, command, &reply))
    return false;
  session.State().selectedFolderPath = serverPath;
  // Despite the field's name this is the whole decoded path, not just the last level.
  session.State().selectedFolderName = Text(folder, &IImap4Folder::get_FullPath);
  return true;
}

bool ImapSetSubscribed(BackEndSession& session, ImapCommands& imap, IImap4Folder* folder, bool subscribe) {
  // The folder object's own flag decides: if it already agrees, no command is sent and the call
  // succeeds.
  if (Flag(folder, &IImap4Folder::get_Subscribed) == subscribe) return true;
  std::string command;
  Reply reply;
  if (!BuildCommand(session, subscribe ? "SUBSCRIBE" : "UNSUBSCRIBE", {Text(folder, &IImap4Folder::get_ServerPath)},
                    subscribe ? "SubscribeFolder [oFolder]" : "UnsubscribeFolder [oFolder]", &command) ||
      !RunOk(session, imap, command, &reply))
    return false;
  // The flag follows the server's OK, so after a refusal the object still shows the earlier state
  // and a repeated call sends the command again.
  folder->put_Subscribed(subscribe ? VARIANT_TRUE : VARIANT_FALSE);
  return true;
}

}  // namespace qp::client
