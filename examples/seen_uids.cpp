/*
 * Keeps one folder's fetched UIDs in memory, grouped by UIDVALIDITY, beside the shared file that
 * backs them. Load has to run before Contains or EarlierValidity can know of earlier runs; Add
 * writes the file first and memory second.
 */
#include "examples/seen_uids.h"

#include <cerrno>
#include <fstream>

namespace fetch {
namespace {

// A field holding a tab or a line break could forge records.
bool Plain(const std::string& field) { return field.find_first_of("\r\n\t") == std::string::npos; }

}  // namespace

SeenUids::SeenUids(std::string file, Mailbox mailbox) : file_(std::move(file)), mailbox_(std::move(mailbox)) {}

std::string SeenUids::Key() const {
  const Mailbox& m = mailbox_;
  // The closing tab ends the folder field, so folder "Work" does not match the records of "Work2".
  return m.protocol + '\t' + m.server + '\t' + m.user + '\t' + m.folder + '\t';
}

bool SeenUids::Load() {
  std::ifstream in(file_);
  if (!in) return errno == ENOENT;
  std::string line, key = Key();
  while (std::getline(in, line)) {
    if (line.compare(0, key.size(), key) != 0) continue;
    size_t tab = line.find('\t', key.size());
    // A line with no tab after the UIDVALIDITY has no UID and is skipped.
    if (tab != std::string::npos) byValidity_[line.substr(key.size(), tab - key.size())].insert(line.substr(tab + 1));
  }
  return true;
}

std::string SeenUids::EarlierValidity() const {
  if (byValidity_.count(mailbox_.uidValidity) || byValidity_.empty()) return "";
  return byValidity_.rbegin()->first;
}

bool SeenUids::Contains(const std::string& uid) const {
  auto found = byValidity_.find(mailbox_.uidValidity);
  return found != byValidity_.end() && found->second.count(uid) != 0;
}

bool SeenUids::Add(const std::string& uid) {
  const Mailbox& m = mailbox_;
  if (uid.empty() || !Plain(uid) || !Plain(m.server) || !Plain(m.user) || !Plain(m.folder)) return false;
  std::ofstream out(file_, std::ios::app);
  out << Key() << m.uidValidity << '\t' << uid << '\n';
  out.flush();
  if (!out) return false;
  // Reached only after a successful write, so a failed Add does not make Contains report the UID
  // as seen.
  byValidity_[m.uidValidity].insert(uid);
  return true;
}

}  // namespace fetch
