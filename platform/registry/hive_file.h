// One hive kept in a file under the platform home. Writers of every process
// serialise on an flock and replace the file by an atomic rename, so a reader
// (or a crash) only ever sees a whole hive. Not synchronised within the
// process: the caller holds the registry's mutex.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

#include "platform/registry/hive_tree.h"

namespace qp::registry {

// What identifies one version of a hive file.
struct FileStamp {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  long long modifiedNs = 0;
  long long changedNs = 0;
  bool operator==(const FileStamp&) const = default;
};

class HiveFile {
 public:
  explicit HiveFile(const char* name) : name_(name) {}
  HiveFile(const HiveFile&) = delete;
  HiveFile& operator=(const HiveFile&) = delete;

  // Reloads the tree when the file changed since it was read.
  LONG Refresh();
  const RegNode& Root() const { return root_; }

  // Runs change on the current content under the file lock and writes the
  // result when change succeeded and reported a change.
  using Change = std::function<LONG(RegNode& root, bool* changed)>;
  LONG Update(const Change& change);

 private:
  std::string HivePath() const { return dir_ + "/" + name_ + ".hive"; }
  LONG Load();
  LONG Write();

  std::string name_;
  std::string dir_;
  RegNode root_;
  FileStamp stamp_;
  bool loaded_ = false;
};

}  // namespace qp::registry
