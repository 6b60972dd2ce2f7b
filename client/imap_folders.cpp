#include "client/imap_folders.h"

#include <algorithm>
#include <utility>

#include "base/string_convert.h"
#include "client/imap_command_text.h"
#include "client/imap_folder_name.h"
#include "client/imap_list_parse.h"
#include "client/mail_client.h"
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

bool Flag(IImap4Folder* folder, HRESULT (STDMETHODCALLTYPE IImap4Folder::*get)(VARIANT_BOOL*)) {
  VARIANT_BOOL value = VARIANT_FALSE;
  return SUCCEEDED((folder->*get)(&value)) && value == VARIANT_TRUE;
}

bool IsOk(const Reply& reply) { return EqualsNoCase(reply.status, "OK"); }

void Refuse(CMailClient& client, const Reply& reply) {
  client.SetServerRefusal(reply.status.c_str(), "Mail Server: " + reply.text);
}

// Sends command; true only on an OK answer, the refusal recorded otherwise.
bool RunOk(CMailClient& client, ImapCommands& imap, const std::string& command, Reply* reply) {
  if (!imap.Run(command, reply)) return false;
  if (IsOk(*reply)) return true;
  Refuse(client, *reply);
  return false;
}

// "<verb> <quoted name>..." with every name through the command-text
// helper; a name that cannot be sent is refused with the method's label.
bool BuildCommand(CMailClient& client, const char* verb, std::initializer_list<std::string_view> names,
                  const char* label, std::string* command) {
  *command = verb;
  for (std::string_view name : names) {
    command->push_back(' ');
    if (!AppendQuoted(name, command)) {
      client.SetNativeError(kCommandTextRefused, label);
      return false;
    }
  }
  return true;
}

ComPtr<IImap4Folder> NewFolder(CMailClient& client, const std::string& serverPath, const std::string& fullPath,
                               const std::string& name) {
  ComPtr<IImap4Folder> folder;
  HRESULT hr = frame::CreateCompanion(CLSID_Imap4Folder, IID_IImap4Folder, folder.put());
  if (FAILED(hr)) {
    client.SetNativeError(static_cast<DWORD>(hr));
    return {};
  }
  SetText(folder.get(), &IImap4Folder::put_ServerPath, serverPath);
  SetText(folder.get(), &IImap4Folder::put_FullPath, fullPath);
  SetText(folder.get(), &IImap4Folder::put_Name, name);
  SetText(folder.get(), &IImap4Folder::put_LocalPath, LocalPathOf(fullPath, client.m_Delimiter));
  return folder;
}

bool HasNoSelect(std::string flags) {
  std::transform(flags.begin(), flags.end(), flags.begin(), Lower);
  return flags.find("noselect") != std::string::npos;
}

// One folder per LIST entry with a name.
bool AddListed(CMailClient& client, const ImapListEntry& entry) {
  std::string decoded = DecodeImapFolderName(entry.mailbox.c_str());
  if (decoded.empty()) return true;
  ComPtr<IImap4Folder> folder =
      NewFolder(client, entry.mailbox, decoded, FolderNameOf(decoded, client.m_Delimiter));
  if (!folder) return false;
  SetText(folder.get(), &IImap4Folder::put_IMAP4FolderFlags, entry.flags);
  folder->put_NoSelect(HasNoSelect(entry.flags) ? VARIANT_TRUE : VARIANT_FALSE);
  client.m_FolderList.push_back(std::move(folder));
  return true;
}

// Marks the folders LSUB names. A refused LSUB leaves no marks and no
// error; a failed send or read fails the refresh.
bool MarkSubscribed(CMailClient& client, ImapCommands& imap) {
  Reply reply;
  if (!imap.Run("LSUB \"\" \"*\"", &reply)) return false;
  if (!IsOk(reply)) return true;
  for (const ImapListEntry& entry : ParseListEntries(reply.Data(), "LSUB")) {
    if (DecodeImapFolderName(entry.mailbox.c_str()).empty()) continue;
    for (const ComPtr<IImap4Folder>& folder : client.m_FolderList) {
      if (SameServerName(Text(folder.get(), &IImap4Folder::get_ServerPath), entry.mailbox)) {
        folder->put_Subscribed(VARIANT_TRUE);
        break;
      }
    }
  }
  return true;
}

bool HasFolderPath(const CMailClient& client, std::string_view path) {
  for (const ComPtr<IImap4Folder>& folder : client.m_FolderList) {
    if (EqualsNoCase(Text(folder.get(), &IImap4Folder::get_FullPath), path)) return true;
  }
  return false;
}

// Placeholders for the parents the server did not list. Their server name
// is the matching prefix of the child's server name (the delimiter never
// occurs inside a modified UTF-7 run), so commands on them name the right
// mailbox even for non-ASCII levels.
bool AddMissingParents(CMailClient& client, const std::string& fullPath, const std::string& serverPath) {
  std::vector<std::string> levels = SplitFolderPath(fullPath, client.m_Delimiter);
  std::vector<std::string> serverLevels = SplitFolderPath(serverPath, client.m_Delimiter);
  for (size_t k = 1; k < levels.size(); ++k) {
    std::string prefix = JoinFolderPath(levels, k, client.m_Delimiter);
    if (HasFolderPath(client, prefix)) continue;
    std::string serverPrefix = serverLevels.size() == levels.size()
                                   ? JoinFolderPath(serverLevels, k, client.m_Delimiter)
                                   : EncodedImapFolderName(prefix);
    ComPtr<IImap4Folder> folder = NewFolder(client, serverPrefix, prefix, FolderNameOf(prefix, client.m_Delimiter));
    if (!folder) return false;
    SetText(folder.get(), &IImap4Folder::put_IMAP4FolderFlags, "\\NoSelect");
    folder->put_NoSelect(VARIANT_TRUE);
    client.m_FolderList.push_back(std::move(folder));
  }
  return true;
}

bool CompleteFolderList(CMailClient& client) {
  size_t listed = client.m_FolderList.size();
  for (size_t i = 0; i < listed; ++i) {
    IImap4Folder* folder = client.m_FolderList[i].get();
    if (!AddMissingParents(client, Text(folder, &IImap4Folder::get_FullPath),
                           Text(folder, &IImap4Folder::get_ServerPath)))
      return false;
  }
  return true;
}

// The path up to and including its last delimiter ("" when there is none).
std::string ParentPrefix(const std::string& path, char delimiter) {
  size_t last = delimiter ? path.rfind(delimiter) : std::string::npos;
  return last == std::string::npos ? std::string() : path.substr(0, last + 1);
}

}  // namespace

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
  if (last == std::string_view::npos || last + 1 == path.size()) return std::string(path);
  return std::string(path.substr(last + 1));
}

std::string LocalPathOf(std::string_view path, char delimiter) {
  std::string local(path);
  if (delimiter) std::replace(local.begin(), local.end(), delimiter, '\\');
  return local;
}

bool ImapRefreshFolderList(CMailClient& client, ImapCommands& imap) {
  if (client.m_FolderListValid) return true;
  client.ClearFolderList();
  Reply reply;
  if (!RunOk(client, imap, "LIST \"\" \"*\"", &reply)) return false;
  for (const ImapListEntry& entry : ParseListEntries(reply.Data(), "LIST")) {
    if (!AddListed(client, entry)) return false;
  }
  if (!MarkSubscribed(client, imap)) {
    client.ClearFolderList();
    return false;
  }
  if (!CompleteFolderList(client)) return false;
  client.m_FolderListValid = true;
  return true;
}

ComPtr<IImap4Folder> ImapCreateFolder(CMailClient& client, ImapCommands& imap, IImap4Folder* parent,
                                      const std::string& name) {
  const char delimiter = client.m_Delimiter;
  std::string serverName = EncodedImapFolderName(name);
  std::string fullPath = name;
  if (parent) {
    // Without a hierarchy there is nothing to create a folder below.
    if (!delimiter) {
      client.SetNativeError(kCommandTextRefused, "CreateFolder [RootFolder]");
      return {};
    }
    serverName = Text(parent, &IImap4Folder::get_ServerPath) + delimiter + serverName;
    fullPath = Text(parent, &IImap4Folder::get_FullPath) + delimiter + name;
  }
  std::string command;
  Reply reply;
  if (!BuildCommand(client, "CREATE", {serverName}, "CreateFolder [RootFolder]", &command) ||
      !RunOk(client, imap, command, &reply))
    return {};
  ComPtr<IImap4Folder> folder = NewFolder(client, serverName, fullPath, name);
  if (folder && client.m_FolderListValid) client.m_FolderList.push_back(folder);
  return folder;
}

bool ImapDeleteFolder(CMailClient& client, ImapCommands& imap, IImap4Folder* folder) {
  std::string serverPath = Text(folder, &IImap4Folder::get_ServerPath);
  std::string command;
  Reply reply;
  if (!BuildCommand(client, "DELETE", {serverPath}, "DeleteFolder [oFolder]", &command) ||
      !RunOk(client, imap, command, &reply))
    return false;
  auto& list = client.m_FolderList;
  auto found = std::find_if(list.begin(), list.end(), [&](const ComPtr<IImap4Folder>& f) {
    return SameServerName(Text(f.get(), &IImap4Folder::get_ServerPath), serverPath);
  });
  if (found != list.end()) list.erase(found);
  return true;
}

bool ImapRenameFolder(CMailClient& client, ImapCommands& imap, IImap4Folder* folder, const std::string& newName) {
  const char delimiter = client.m_Delimiter;
  std::string oldServer = Text(folder, &IImap4Folder::get_ServerPath);
  std::string newServer = ParentPrefix(oldServer, delimiter) + EncodedImapFolderName(newName);
  std::string command;
  Reply reply;
  if (!BuildCommand(client, "RENAME", {oldServer, newServer}, "RenameFolder [oFolder]", &command) ||
      !RunOk(client, imap, command, &reply))
    return false;
  std::string fullPath = ParentPrefix(Text(folder, &IImap4Folder::get_FullPath), delimiter) + newName;
  SetText(folder, &IImap4Folder::put_ServerPath, newServer);
  SetText(folder, &IImap4Folder::put_Name, newName);
  SetText(folder, &IImap4Folder::put_FullPath, fullPath);
  SetText(folder, &IImap4Folder::put_LocalPath, LocalPathOf(fullPath, delimiter));
  client.m_FolderListValid = false;
  return true;
}

bool ImapSelectFolder(CMailClient& client, ImapCommands& imap, IImap4Folder* folder) {
  std::string serverPath = Text(folder, &IImap4Folder::get_ServerPath);
  std::string command;
  Reply reply;
  if (!BuildCommand(client, "LIST \"\"", {serverPath}, "SelectFolder [oFolder]", &command) ||
      !RunOk(client, imap, command, &reply))
    return false;
  client.m_SelectedFolderPath = serverPath;
  client.m_SelectedFolderName = Text(folder, &IImap4Folder::get_FullPath);
  return true;
}

bool ImapSetSubscribed(CMailClient& client, ImapCommands& imap, IImap4Folder* folder, bool subscribe) {
  if (Flag(folder, &IImap4Folder::get_Subscribed) == subscribe) return true;
  std::string command;
  Reply reply;
  if (!BuildCommand(client, subscribe ? "SUBSCRIBE" : "UNSUBSCRIBE", {Text(folder, &IImap4Folder::get_ServerPath)},
                    subscribe ? "SubscribeFolder [oFolder]" : "UnsubscribeFolder [oFolder]", &command) ||
      !RunOk(client, imap, command, &reply))
    return false;
  folder->put_Subscribed(subscribe ? VARIANT_TRUE : VARIANT_FALSE);
  return true;
}

}  // namespace qp::client
