// The challenge-response logins: POP3 APOP (RFC 1939) and IMAP4
// AUTHENTICATE CRAM-MD5 (RFC 2195).
#include <cstdlib>
#include <memory>

#include "base/base64.h"
#include "base/hashing.h"
#include "base/string_helpers.h"
#include "client/imap_dialogue.h"
#include "client/login_steps.h"
#include "platform/sys/lasterror.h"

namespace qp::client {
namespace {

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

// "<...>" of the greeting, brackets included; empty when there is none.
std::string ApopTimestamp(const std::string& greeting) {
  size_t open = greeting.find('<');
  if (open == std::string::npos) return {};
  // Searched from open, so a ">" earlier in the greeting is not taken for the end.
  size_t close = greeting.find('>', open);
  if (close == std::string::npos) return {};
  return greeting.substr(open, close - open + 1);
}

std::string Base64Line(const std::string& bytes) {
  char* encoded = nullptr;
  int length = Base64Encode(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<int>(bytes.size()),
                            &encoded, false, 0, nullptr);
  // The encoder's buffer is freed after it has been copied into the result. A failed or empty
  // encoding gives a bare CR LF.
  std::unique_ptr<char, FreeDeleter> owner(encoded);
  return (length > 0 ? std::string(encoded, static_cast<size_t>(length)) : std::string()) + "\r\n";
}

}  // namespace

bool Pop3LoginApop(BackEndSession& session, const std::string& greeting, const std::string& user,
                   const std::string& password) {
  // Without a timestamp the digest would be the MD5 of the password
  // alone, as good as sending it: refuse instead.
  std::string timestamp = ApopTimestamp(greeting);
  if (timestamp.empty()) {
    // Reported in the form of a server's -ERR, though no command has been sent.
    session.SetServerRefusal("-ERR",
                             "Mail Server: -ERR current server doesn't support the authentication mechanism (APOP)!\r\n");
    return false;
  }
  // APOP defines the digest as the MD5 of the timestamp, brackets included, followed directly by
  // the password. The 33 bytes hold 32 hex digits and the closing zero.
  char digest[33] = {};
  HashHex((timestamp + password).c_str(), TRUE, digest);
  Reply reply;
  if (!session.SendCommand("APOP " + user + " " + digest + "\r\n") || !session.ReadReply(true, nullptr, &reply))
    return false;
  return Pop3Positive(reply.status) || session.RefuseReply(reply);
}

bool ImapLoginCramMd5(ImapDialogue& imap, const std::string& user, const std::string& password) {
  BackEndSession& session = imap.Session();
  Reply reply;
  // One tag serves the whole exchange: the answer goes out without a tag, and the last Read waits
  // for the tag of the AUTHENTICATE line.
  std::string tag = imap.NextTag();
  if (!session.SendCommand(tag + " AUTHENTICATE CRAM-MD5\r\n") || !imap.ReadOrContinuation(tag, &reply)) return false;
  // A tagged NO or BAD ends the exchange: a refusal.
  if (reply.status != "+") return session.RefuseReply(reply);
  std::string challenge(reply.CompletionLine().substr(1));
  TrimChars(challenge, " \t\r\n");
  BYTE* decoded = nullptr;
  DWORD decodedLength = 0;
  // An undecodable or empty challenge is treated as a refusal. The buffer is freed by hand here
  // because owner takes it over only below.
  if (!Base64Decode(challenge.c_str(), &decoded, &decodedLength) || decodedLength == 0) {
    std::free(decoded);
    return session.RefuseReply(reply);
  }
  std::unique_ptr<BYTE, FreeDeleter> owner(decoded);
  BYTE mac[16];
  if (!HmacMd5(decoded, decodedLength, password.c_str(), mac)) {
    session.SetNativeError(sys::GetLastError());
    return false;
  }
  // The answer is the user name, a blank and the 16 MAC bytes in hex, Base64 encoded as one line.
  std::string answer = Base64Line(user + " " + BytesToHex(mac, 16));
  if (!session.SendCommand(answer) || !imap.Read(tag, &reply)) return false;
  return ImapOk(reply.status) || session.RefuseReply(reply);
}

}  // namespace qp::client
