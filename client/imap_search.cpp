/*
 * Carries an IMAP4 search from the listing filters to sets of UIDs that can be fetched.
 * BuildSearchKey appends one condition after another, each followed by a blank; IMAP4 requires all
 * conditions that stand side by side. ParseSearchUids gathers the numbers of the reply into one
 * blank-separated list, which UidFetchBatches cuts into pieces. A filter value that cannot be sent
 * stops the build, and the caller's key stays as it was.
 */
#include "client/imap_search.h"

#include "client/imap_command_text.h"
#include "client/imap_listing.h"
#include "client/imap_retrieve.h"
#include "platform/sys/lasterror.h"

namespace qp::client {
namespace {

constexpr size_t kBatchChars = 10240;
constexpr std::string_view kBlanks = " \t\r\n";

std::string_view Trim(std::string_view text, std::string_view chars = kBlanks) {
  size_t first = text.find_first_not_of(chars);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(chars) - first + 1);
}

bool Refuse() {
  sys::SetLastError(kCommandTextRefused);
  return false;
}

// Appends "NAME \"value\" "; false when value is no command text.
bool AddQuoted(std::string* key, const char* name, const std::string& value) {
  // On a refused value the name is left behind in key; BuildSearchKey keeps that from its caller
  // by building in a string of its own.
  key->append(name).push_back(' ');
  if (!AppendQuoted(value, key)) return false;
  key->push_back(' ');
  return true;
}

bool AddDate(std::string* key, const char* name, DATE date) {
  std::string text;
  if (!FormatImapDate(date, &text)) return Refuse();
  key->append(name).append(" ").append(text).append(" ");
  return true;
}

bool AddHeader(std::string* key, const std::string& header) {
  // Split at the first colon, so "X-Note: a:b" asks for the field X-Note with the value a:b. The
  // name goes out unquoted and must therefore be an atom.
  size_t colon = header.find(':');
  if (colon == std::string::npos) return true;  // no field name: no condition
  std::string_view name = Trim(std::string_view(header).substr(0, colon));
  std::string_view value = Trim(std::string_view(header).substr(colon + 1));
  if (!IsImapAtom(name)) return Refuse();
  key->append("HEADER ").append(name).push_back(' ');
  if (!AppendQuoted(value, key)) return false;
  key->push_back(' ');
  return true;
}

bool AddTexts(const GetMailInfosSnapshot& f, std::string* key) {
  if (!f.sender.empty() && !AddQuoted(key, "FROM", f.sender)) return false;
  if (!f.to.empty() && !AddQuoted(key, "TO", f.to)) return false;
  if (!f.cc.empty() && !AddQuoted(key, "CC", f.cc)) return false;
  // At most one of these three filters is used: subjectOrBody before body before subject. IMAP4's
  // TEXT looks in the header as well as the body.
  if (!f.subjectOrBody.empty()) {
    if (!AddQuoted(key, "TEXT", f.subjectOrBody)) return false;
  } else if (!f.body.empty()) {
    if (!AddQuoted(key, "TEXT", f.body)) return false;
  } else if (!f.subject.empty()) {
    if (!AddQuoted(key, "SUBJECT", f.subject)) return false;
  }
  return f.header.empty() || AddHeader(key, f.header);
}

}  // namespace

bool SnapshotNeedsSearch(const GetMailInfosSnapshot& f) {
  // Ranges and the deleted options (0x200, 0x400) do not call for a search by themselves, though
  // BuildSearchKey applies them once there is one.
  return !f.subject.empty() || !f.sender.empty() || !f.to.empty() || !f.cc.empty() || !f.toOrCc.empty() ||
         !f.body.empty() || !f.subjectOrBody.empty() || !f.header.empty() || (f.options & (0x2 | 0x4 | 0x40));
}

bool IsImapSequenceSet(std::string_view text) {
  if (text.empty()) return false;
  // The set goes into the key unquoted; this check keeps blanks and line ends out of it.
  for (char c : text)
    if (!((c >= '0' && c <= '9') || c == '*' || c == ':' || c == ',')) return false;
  return true;
}

bool BuildSearchKey(const GetMailInfosSnapshot& f, std::string* key) {
  std::string k = "ALL ";
  // Where both options of a pair are set the first wins: 0x8 over 0x10, 0x2 over 0x4, 0x200 over
  // 0x400.
  if (f.options & 0x8) {
    if (!IsImapSequenceSet(f.seqRange)) return Refuse();
    k.append(f.seqRange).append(" ");
  } else if (f.options & 0x10) {
    if (!IsImapSequenceSet(f.uidRange)) return Refuse();
    k.append("UID ").append(f.uidRange).append(" ");
  }
  if (f.options & 0x2)
    k.append("UNSEEN ");
  else if (f.options & 0x4)
    k.append("SEEN ");
  if (f.options & 0x200)
    k.append("DELETED ");
  else if (f.options & 0x400)
    k.append("UNDELETED ");
  if (!AddTexts(f, &k)) return false;
  if (f.options & 0x40) {
    if (f.since > 0 && !AddDate(&k, "SINCE", f.since)) return false;
    if (f.before > 0 && f.before < 3e6 && !AddDate(&k, "BEFORE", f.before)) return false;
  }
  if (!f.toOrCc.empty()) {
    // OR joins exactly two keys, hence the same quoted text twice. An empty result is taken as a
    // refused text.
    std::string quoted = Quoted(f.toOrCc);
    if (quoted.empty()) return false;
    k.append("(OR TO ").append(quoted).append(" CC ").append(quoted).append(") ");
  }
  // With option 0x2 and the sender "ann" the key becomes ALL UNSEEN FROM "ann".
  key->assign(Trim(k));
  return true;
}

std::string ParseSearchUids(std::string_view data, std::string_view tag) {
  std::string list;
  size_t start = 0;
  while (start < data.size()) {
    size_t lf = data.find('\n', start);
    std::string_view line = data.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
    start = lf == std::string_view::npos ? data.size() : lf + 1;
    if (LineHasTag(line, tag)) break;
    size_t at = FindAsciiNoCase(line, "SEARCH ");
    if (at == std::string_view::npos) continue;
    std::string_view rest = line.substr(at + 7);
    size_t from = rest.find_first_not_of(" \t(");
    if (from == std::string_view::npos) continue;
    list.append(rest.substr(from));
    list.assign(Trim(list, " \t\r\n()"));
    list.push_back(' ');
  }
  return std::string(Trim(list, " \t\r\n()"));
}

std::vector<std::string> UidFetchBatches(std::string_view uids) {
  std::vector<std::string> batches;
  std::string_view rest = Trim(uids);
  while (!rest.empty()) {
    std::string_view batch = rest;
    rest = {};
    if (batch.size() > kBatchChars) {
      // The search starts at the limit, so a batch runs on to the end of the UID there: with
      // five-digit UIDs the blank found is at 10241, which makes 1707 UIDs. Without a later blank
      // the rest stays one batch.
      size_t blank = batch.find(' ', kBatchChars);
      if (blank != std::string_view::npos) {
        rest = Trim(batch.substr(blank + 1));
        batch = Trim(batch.substr(0, blank));
      }
    }
    std::string set(batch);
    for (char& c : set)
      if (c == ' ') c = ',';
    if (!set.empty()) batches.push_back(std::move(set));
  }
  return batches;
}

}  // namespace qp::client
