// The OAuth 2.0 login (SASL XOAUTH2): POP3 AUTH XOAUTH2, IMAP4
// AUTHENTICATE XOAUTH2 with the initial response on the command line.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>

#include "base/base64.h"
#include "client/login_steps.h"
#include "client/mail_client.h"

using qp::client::Reply;

namespace {

constexpr char kTokenMasked[] = "******\r\n";

std::string InitialResponse(const std::string& user, const std::string& token) {
  std::string raw = "user=" + user + "\x01" + "auth=Bearer " + token + "\x01\x01";
  char* encoded = nullptr;
  int length = Base64Encode(reinterpret_cast<const BYTE*>(raw.data()), static_cast<int>(raw.size()), &encoded,
                            false, 0, nullptr);
  std::string text = length > 0 ? std::string(encoded, static_cast<size_t>(length)) : std::string();
  std::free(encoded);
  return text;
}

std::string UpperAscii(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

}  // namespace

bool CMailClient::LoginXOAuth2(const std::string& user, const std::string& password) {
  std::string response = InitialResponse(user, password);
  Reply reply;
  if (IsPop3()) {
    if (!SendCommand("AUTH XOAUTH2\r\n") || !ReadReply(nullptr, &reply)) return false;
    if (!qp::client::Pop3Positive(reply.status)) return RefuseReply(reply);
    if (!SendCommand(response + "\r\n", kTokenMasked) || !ReadReply(nullptr, &reply)) return false;
    if (reply.status == "+OK") return true;
    if (qp::client::Pop3Positive(reply.status)) {
      // A continuation after the credentials carries the server's error
      // challenge: end the exchange with an empty answer and report the
      // -ERR that follows it.
      if (!SendData("\r\n") || !ReadReply(nullptr, &reply)) return false;
      if (reply.status == "+OK") reply.status = "-ERR";  // never a success here
    }
    return RefuseReply(reply);
  }

  std::string tag = NextTag();
  if (!SendCommand(tag + " CAPABILITY\r\n") || !ReadReply(tag.c_str(), &reply)) return false;
  if (!qp::client::ImapOk(reply.status)) return RefuseReply(reply);
  if (UpperAscii(reply.text).find("AUTH=XOAUTH2") == std::string::npos) {
    SetServerRefusal("NO",
                     "Mail Server: NO current server doesn't support the authentication mechanism (XOAUTH2)!");
    return false;
  }
  tag = NextTag();
  std::string masked = tag + " AUTHENTICATE XOAUTH2 ******\r\n";
  if (!SendCommand(tag + " AUTHENTICATE XOAUTH2 " + response + "\r\n", masked.c_str()) ||
      !ReadReplyOrContinuation(tag.c_str(), &reply))
    return false;
  if (reply.status == "+") {
    if (!SendData("\r\n") || !ReadReply(tag.c_str(), &reply)) return false;
  }
  return qp::client::ImapOk(reply.status) || RefuseReply(reply);
}
