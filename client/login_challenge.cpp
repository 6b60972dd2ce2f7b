// The challenge-response logins: POP3 APOP (RFC 1939) and IMAP4
// AUTHENTICATE CRAM-MD5 (RFC 2195).
#include <cstdlib>
#include <memory>

#include "base/base64.h"
#include "base/hashing.h"
#include "base/string_helpers.h"
#include "client/login_steps.h"
#include "client/mail_client.h"
#include "platform/sys/lasterror.h"

using qp::client::Reply;

namespace {

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

// "<...>" of the greeting, brackets included; empty when there is none.
std::string ApopTimestamp(const std::string& greeting) {
  size_t open = greeting.find('<');
  if (open == std::string::npos) return {};
  size_t close = greeting.find('>', open);
  if (close == std::string::npos) return {};
  return greeting.substr(open, close - open + 1);
}

std::string Base64Line(const std::string& bytes) {
  char* encoded = nullptr;
  int length = Base64Encode(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<int>(bytes.size()),
                            &encoded, false, 0, nullptr);
  std::unique_ptr<char, FreeDeleter> owner(encoded);
  return (length > 0 ? std::string(encoded, static_cast<size_t>(length)) : std::string()) + "\r\n";
}

}  // namespace

bool CMailClient::LoginCramMd5(const std::string& user, const std::string& password) {
  Reply reply;
  if (IsPop3()) {
    // Without a timestamp the digest would be the MD5 of the password
    // alone, as good as sending it: refuse instead.
    std::string timestamp = ApopTimestamp(m_Greeting);
    if (timestamp.empty()) {
      SetServerRefusal("-ERR",
                       "Mail Server: -ERR current server doesn't support the authentication mechanism (APOP)!\r\n");
      return false;
    }
    char digest[33] = {};
    HashHex((timestamp + password).c_str(), TRUE, digest);
    if (!SendCommand("APOP " + user + " " + digest + "\r\n") || !ReadReply(nullptr, &reply)) return false;
    return qp::client::Pop3Positive(reply.status) || RefuseReply(reply);
  }

  std::string tag = NextTag();
  if (!SendCommand(tag + " AUTHENTICATE CRAM-MD5\r\n") || !ReadReplyOrContinuation(tag.c_str(), &reply))
    return false;
  // A tagged NO or BAD ends the exchange: a refusal.
  if (reply.status != "+") return RefuseReply(reply);
  std::string challenge(reply.CompletionLine().substr(1));
  TrimChars(challenge, " \t\r\n");
  BYTE* decoded = nullptr;
  DWORD decodedLength = 0;
  if (!Base64Decode(challenge.c_str(), &decoded, &decodedLength) || decodedLength == 0) {
    std::free(decoded);
    return RefuseReply(reply);
  }
  std::unique_ptr<BYTE, FreeDeleter> owner(decoded);
  BYTE mac[16];
  if (!HmacMd5(decoded, decodedLength, password.c_str(), mac)) {
    SetNativeError(qp::sys::GetLastError());
    return false;
  }
  std::string answer = Base64Line(user + " " + BytesToHex(mac, 16));
  if (!SendCommand(answer) || !ReadReply(tag.c_str(), &reply)) return false;
  return qp::client::ImapOk(reply.status) || RefuseReply(reply);
}
