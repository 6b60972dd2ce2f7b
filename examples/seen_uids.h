// The UIDs this host has already fetched, one per line in a file of its own,
// keyed by account so one file can serve several.
#pragma once

#include <set>
#include <string>

namespace fetch {

class SeenUids {
 public:
  // account: protocol, server and user, so two mailboxes never mix.
  SeenUids(std::string file, std::string account);

  // A missing file is an empty record; false only when it cannot be read.
  bool Load();
  bool Contains(const std::string& uid) const { return uids_.count(uid) != 0; }
  // Appends at once, so an interrupted run keeps what it saved.
  bool Add(const std::string& uid);

 private:
  std::string file_;
  std::string account_;
  std::set<std::string> uids_;
};

}  // namespace fetch
