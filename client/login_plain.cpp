// The plain logins: POP3 USER and PASS, IMAP4 LOGIN.
#include "client/login_steps.h"
#include "client/mail_client.h"

using qp::client::Reply;

namespace {

constexpr char kPassMasked[] = "PASS ******\r\n";
constexpr char kLoginMasked[] = "[seq] LOGIN [user] ******\r\n";

// An IMAP4 quoted string: a backslash and a double quote are escaped, so
// no value can end the string early or smuggle in another argument.
std::string Quoted(const std::string& value) {
  std::string out = "\"";
  for (char c : value) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

bool CMailClient::LoginPlain(const std::string& user, const std::string& password) {
  Reply reply;
  if (IsPop3()) {
    if (!SendCommand("USER " + user + "\r\n") || !ReadReply(nullptr, &reply)) return false;
    if (!qp::client::Pop3Positive(reply.status)) return RefuseReply(reply);
    if (!SendCommand("PASS " + password + "\r\n", kPassMasked) || !ReadReply(nullptr, &reply)) return false;
    return qp::client::Pop3Positive(reply.status) || RefuseReply(reply);
  }
  std::string tag = NextTag();
  std::string line = tag + " LOGIN " + Quoted(user) + " " + Quoted(password) + "\r\n";
  if (!SendCommand(line, kLoginMasked) || !ReadReply(tag.c_str(), &reply)) return false;
  return qp::client::ImapOk(reply.status) || RefuseReply(reply);
}
