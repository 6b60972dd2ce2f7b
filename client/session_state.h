// What the client keeps between operations for whichever back end serves
// them: the lists it hands out, the selected folder and the server's folder
// naming. The client owns it; back ends reach it through their session.
#pragma once

#include <string>
#include <vector>

#include "QuillpostObj.h"
#include "frame/com_ptr.h"

namespace qp::client {

using MailInfoList = std::vector<frame::ComPtr<IMailInfo>>;
using FolderList = std::vector<frame::ComPtr<IImap4Folder>>;

struct SessionState {
  MailInfoList mailList;
  bool mailListValid = false;
  MailInfoList searchResults;
  FolderList folderList;
  bool folderListValid = false;
  FolderList publicFolderList;
  std::string selectedFolderName = "INBOX";
  std::string selectedFolderPath = "INBOX";
  // The selected folder was opened (SELECT) on this connection.
  bool folderSelected = false;
  bool selectedFolderIsPublic = false;
  // The hierarchy delimiter the server named at the login ('\0': none) and
  // whether it names it as an escaped backslash.
  char delimiter = '/';
  bool escapeBackslash = false;
};

}  // namespace qp::client
