// The IMAP4 hierarchy delimiter, learnt once per login with LIST "" "".
#include <vector>

#include "base/string_helpers.h"
#include "client/imap_dialogue.h"
#include "client/login_steps.h"
#include "client/reply_lines.h"

namespace qp::client {
namespace {

// The line of the data directly before the tagged line; empty without one.
std::string LastDataLine(std::string_view data) {
  while (!data.empty() && (data.back() == '\n' || data.back() == '\r')) data.remove_suffix(1);
  // Without a line feed the data is a single line and is returned whole.
  size_t start = data.rfind('\n');
  return std::string(start == std::string_view::npos ? data : data.substr(start + 1));
}

}  // namespace

bool ImapQueryDelimiter(ImapDialogue& imap) {
  SessionState& state = imap.State();
  // Cleared before anything can fail, so a flag from an earlier login does not survive a failed
  // query.
  state.escapeBackslash = false;
  Reply reply;
  std::string tag = imap.NextTag();
  if (!imap.Session().SendCommand(tag + " LIST \"\" \"\"\r\n") || !imap.Read(tag, &reply)) return false;
  if (!ImapOk(reply.status)) return imap.Session().RefuseReply(reply);

  std::string line = LastDataLine(reply.Data());
  std::vector<std::string> tokens;
  // For the line * LIST (\Noselect) "/" "" the fourth token is the delimiter, which is left as /
  // once its quotes are trimmed.
  if (!line.empty()) SplitBracketed(line.c_str(), tokens, "\"([{<", "\")]}>", " \t");
  std::string delimiter = tokens.size() >= 4 ? tokens[3] : std::string();
  TrimChars(delimiter, "\" \t");
  // An OK reply without a usable delimiter still counts as a refusal.
  if (delimiter.empty()) return imap.Session().RefuseReply(reply);
  state.delimiter = delimiter[0];
  // A quoted backslash arrives doubled: one is kept as the delimiter and the flag records the
  // escaped form.
  state.escapeBackslash = delimiter.size() >= 2 && delimiter[0] == '\\' && delimiter[1] == '\\';
  return true;
}

}  // namespace qp::client
