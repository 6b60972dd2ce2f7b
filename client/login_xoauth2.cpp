// The OAuth 2.0 login (SASL XOAUTH2): POP3 AUTH XOAUTH2, IMAP4
// AUTHENTICATE XOAUTH2 with the initial response on the command line.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>

#include "base/base64.h"
#include "client/imap_dialogue.h"
#include "client/login_steps.h"

namespace qp::client {
namespace {

// Logs in with an OAuth bearer token, which arrives in the password argument. Both logins build
// one base64 string from user and token, send it with a masked text for the transcript, and answer
// a continuation with an empty line to draw out the final reply. POP3 sends the credentials only
// after a positive reply to the bare command; IMAP4 first checks that the server lists the
// mechanism.
constexpr char kTokenMasked[] = "******\r\n";

std::string InitialResponse(const std::string& user, const std::string& token) {
  // The literals stay split because a hex escape takes every hex digit after it: "\x01auth" would
  // start with the byte 0x1A.
  std::string raw = "user=" + user + "\x01" + "auth=Bearer " + token + "\x01\x01";
  char* encoded = nullptr;
  int length = Base64Encode(reinterpret_cast<const BYTE*>(raw.data()), static_cast<int>(raw.size()), &encoded,
                            false, 0, nullptr);
  std::string text = length > 0 ? std::string(encoded, static_cast<size_t>(length)) : std::string();
  std::free(encoded);
  return text;
}

std::string UpperAscii(std::string text) {
  // The unsigned char parameter keeps bytes above 127 from reaching toupper as negative values,
  // which is undefined.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

}  // namespace

bool Pop3LoginXOAuth2(BackEndSession& session, const std::string& user, const std::string& password) {
  std::string response = InitialResponse(user, password);
  Reply reply;
  if (!session.SendCommand("AUTH XOAUTH2\r\n") || !session.ReadReply(true, nullptr, &reply)) return false;
  if (!Pop3Positive(reply.status)) return session.RefuseReply(reply);
  if (!session.SendCommand(response + "\r\n", kTokenMasked) || !session.ReadReply(true, nullptr, &reply)) return false;
  // Pop3Positive also accepts a continuation, so only an exact +OK counts as logged in.
  if (reply.status == "+OK") return true;
  if (Pop3Positive(reply.status)) {
    // A continuation after the credentials carries the server's error
    // challenge: end the exchange with an empty answer and report the
    // -ERR that follows it.
    if (!session.SendData("\r\n") || !session.ReadReply(true, nullptr, &reply)) return false;
    if (reply.status == "+OK") reply.status = "-ERR";  // never a success here
  }
  return session.RefuseReply(reply);
}

bool ImapLoginXOAuth2(ImapDialogue& imap, const std::string& user, const std::string& password) {
  BackEndSession& session = imap.Session();
  std::string response = InitialResponse(user, password);
  Reply reply;
  std::string tag = imap.NextTag();
  if (!session.SendCommand(tag + " CAPABILITY\r\n") || !imap.Read(tag, &reply)) return false;
  if (!ImapOk(reply.status)) return session.RefuseReply(reply);
  if (UpperAscii(reply.text).find("AUTH=XOAUTH2") == std::string::npos) {
    session.SetServerRefusal("NO",
                             "Mail Server: NO current server doesn't support the authentication mechanism (XOAUTH2)!");
    return false;
  }
  // AUTHENTICATE needs a fresh tag, since its final reply is matched by it.
  tag = imap.NextTag();
  std::string masked = tag + " AUTHENTICATE XOAUTH2 ******\r\n";
  if (!session.SendCommand(tag + " AUTHENTICATE XOAUTH2 " + response + "\r\n", masked.c_str()) ||
      !imap.ReadOrContinuation(tag, &reply))
    return false;
  if (reply.status == "+") {
    if (!session.SendData("\r\n") || !imap.Read(tag, &reply)) return false;
  }
  // Unlike the POP3 login, an OK that follows the continuation still counts as success.
  return ImapOk(reply.status) || session.RefuseReply(reply);
}

}  // namespace qp::client
