// The IMAP4 hierarchy delimiter, learnt once per login with LIST "" "".
#include <vector>

#include "base/string_helpers.h"
#include "client/login_steps.h"
#include "client/mail_client.h"
#include "client/reply_lines.h"

using qp::client::Reply;

namespace {

// The line of the data directly before the tagged line; empty without one.
std::string LastDataLine(std::string_view data) {
  while (!data.empty() && (data.back() == '\n' || data.back() == '\r')) data.remove_suffix(1);
  size_t start = data.rfind('\n');
  return std::string(start == std::string_view::npos ? data : data.substr(start + 1));
}

}  // namespace

bool CMailClient::ImapQueryDelimiter() {
  m_EscapeBackslash = false;
  if (Protocol() != kProtocolImap4) {
    m_Delimiter = '/';
    return true;
  }
  std::string tag = NextTag();
  Reply reply;
  if (!SendCommand(tag + " LIST \"\" \"\"\r\n") || !ReadReply(tag.c_str(), &reply)) return false;
  if (!qp::client::ImapOk(reply.status)) return RefuseReply(reply);

  std::string line = LastDataLine(reply.Data());
  std::vector<std::string> tokens;
  if (!line.empty()) qp::client::SplitBracketed(line.c_str(), tokens, "\"([{<", "\")]}>", " \t");
  std::string delimiter = tokens.size() >= 4 ? tokens[3] : std::string();
  TrimChars(delimiter, "\" \t");
  if (delimiter.empty()) return RefuseReply(reply);
  m_Delimiter = delimiter[0];
  m_EscapeBackslash = delimiter.size() >= 2 && delimiter[0] == '\\' && delimiter[1] == '\\';
  return true;
}
