#include "examples/seen_uids.h"

#include <cerrno>
#include <fstream>

namespace fetch {

SeenUids::SeenUids(std::string file, std::string account) : file_(std::move(file)), account_(std::move(account)) {}

bool SeenUids::Load() {
  std::ifstream in(file_);
  if (!in) return errno == ENOENT;
  std::string line;
  std::string prefix = account_ + "\t";
  while (std::getline(in, line)) {
    if (line.compare(0, prefix.size(), prefix) == 0) uids_.insert(line.substr(prefix.size()));
  }
  return true;
}

bool SeenUids::Add(const std::string& uid) {
  // A UID holding a line break could forge records: such a one is not kept.
  if (uid.empty() || uid.find_first_of("\r\n\t") != std::string::npos) return false;
  std::ofstream out(file_, std::ios::app);
  out << account_ << '\t' << uid << '\n';
  out.flush();
  if (!out) return false;
  uids_.insert(uid);
  return true;
}

}  // namespace fetch
