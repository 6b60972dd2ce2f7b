// The UIDs this host has already fetched, in a file of its own, one
// "protocol server user folder uidvalidity uid" record a line (tab
// separated), so that one file serves several mailboxes. IMAP4 UIDs hold
// only within one UIDVALIDITY: when the server gives the folder a new one
// (the mailbox was rebuilt), the UIDs seen under the old one no longer
// count and every message is fetched again.
#pragma once

#include <map>
#include <set>
#include <string>

namespace fetch {

struct Mailbox {
  std::string protocol;
  std::string server;
  std::string user;
  std::string folder;       // empty for POP3
  std::string uidValidity;  // empty for POP3, whose UIDLs do not change
};

class SeenUids {
 public:
  SeenUids(std::string file, Mailbox mailbox);

  // A missing file is an empty record; false only when it cannot be read.
  bool Load();
  // The UIDVALIDITY the records of this folder were kept under when none
  // are kept under the current one (the folder was rebuilt), else "".
  std::string EarlierValidity() const;
  bool Contains(const std::string& uid) const;
  // Appends at once, so an interrupted run keeps what it saved.
  bool Add(const std::string& uid);

 private:
  std::string Key() const;

  std::string file_;
  Mailbox mailbox_;
  std::map<std::string, std::set<std::string>> byValidity_;  // of this folder
};

}  // namespace fetch
