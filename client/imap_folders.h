// The IMAP4 side of the client's folder methods: the flat folder list
// (LIST, LSUB, placeholder parents), create, delete, rename, select,
// subscribe and unsubscribe. Commands reach the server through
// ImapCommands, so the logic runs against a script as well as a socket.
// Every name goes into a command as a quoted string of the one
// command-text helper; a name with CR, LF or NUL is refused (87).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "QuillpostObj.h"
#include "client/back_end_session.h"
#include "client/reply_reader.h"
#include "frame/com_ptr.h"


namespace qp::client {

class ImapCommands {
 public:
  // Sends "<new tag> <command>\r\n" (stored as the previous command) and
  // reads the reply up to its tagged line. False when the send or the read
  // failed; the error is then recorded in the client.
  virtual bool Run(const std::string& command, Reply* reply) = 0;

 protected:
  ~ImapCommands() = default;
};

// Path levels cut at every delimiter, empty pieces kept (a/b/ gives three);
// without a delimiter ('\0': the server has no hierarchy) the path is one
// level.
std::vector<std::string> SplitFolderPath(std::string_view path, char delimiter);
// The first count levels (all when count is 0 or larger) joined with the
// delimiter.
std::string JoinFolderPath(const std::vector<std::string>& levels, size_t count, char delimiter);
// The path after its last delimiter; the whole path when there is none or
// the delimiter is its last character.
std::string FolderNameOf(std::string_view path, char delimiter);
// The path with every delimiter replaced by a backslash.
std::string LocalPathOf(std::string_view path, char delimiter);

// Fills the client's flat list anew from LIST and LSUB unless it is
// current; placeholder parents fill the gaps. True on success.
bool ImapRefreshFolderList(BackEndSession& client, ImapCommands& imap);
// Creates name (UTF-8) below parent (null: top level); the new folder, or
// null with the error recorded.
frame::ComPtr<IImap4Folder> ImapCreateFolder(BackEndSession& client, ImapCommands& imap, IImap4Folder* parent,
                                             const std::string& name);
bool ImapDeleteFolder(BackEndSession& client, ImapCommands& imap, IImap4Folder* folder);
bool ImapRenameFolder(BackEndSession& client, ImapCommands& imap, IImap4Folder* folder, const std::string& newName);
bool ImapSelectFolder(BackEndSession& client, ImapCommands& imap, IImap4Folder* folder);
bool ImapSetSubscribed(BackEndSession& client, ImapCommands& imap, IImap4Folder* folder, bool subscribe);

}  // namespace qp::client
