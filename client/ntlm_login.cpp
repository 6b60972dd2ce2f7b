/*
 * Logs in with NTLM over a line dialogue: a protocol-specific start, two tokens exchanged in the
 * same way for both protocols, and a protocol-specific final check. Each step runs only if the one
 * before succeeded, and a failure is recorded on the channel as either a server refusal or a
 * native error.
 */
#include "client/ntlm_login.h"

#include <strings.h>

#include "client/ntlm_exchange.h"
#include "platform/net/winsock_errors.h"
#include "platform/sys/lasterror.h"

namespace qp::client {
namespace {

// Accepts a bare "+" as well as "+OK", which is why the final answer is checked separately in
// Finished.
bool Continues(const Reply& reply) { return !reply.status.empty() && reply.status[0] == '+'; }

bool StepFailed(LoginChannel& channel, const NtlmExchange& exchange) {
  channel.SetNativeError(DWORD(exchange.Status()), exchange.StatusLabel());
  return false;
}

// POP3: "AUTH", its mechanism list (not examined), then "AUTH NTLM".
bool StartPop3(LoginChannel& channel) {
  Reply reply;
  if (!channel.SendCommand("AUTH\r\n") || !channel.ReadReply(nullptr, &reply)) return false;
  if (!Continues(reply)) return channel.RefuseReply(reply);
  std::string list;
  // The list must be read to its end, or its lines would be taken for the reply to AUTH NTLM.
  if (!ReadPop3MechanismList(channel.Reader(), &list)) {
    DWORD code = sys::GetLastError();
    // A read that failed without an error code is reported as a timeout.
    channel.SetNativeError(code ? code : net::WSAETIMEDOUT, nullptr);
    return false;
  }
  if (!channel.SendCommand("AUTH NTLM\r\n") || !channel.ReadReply(nullptr, &reply)) return false;
  return Continues(reply) || channel.RefuseReply(reply);
}

bool StartImap(LoginChannel& channel, const std::string& tag) {
  Reply reply;
  // Read without the tag because the continuation line is untagged; waiting for the tagged line
  // would block while the server waits for the token.
  if (!channel.SendCommand(tag + " AUTHENTICATE NTLM\r\n") || !channel.ReadReply(nullptr, &reply)) return false;
  return Continues(reply) || channel.RefuseReply(reply);
}

// The last answer: POP3 must say "+OK" (a "+" continuation is no success),
// IMAP4 the tagged "OK".
bool Finished(LoginChannel& channel, bool pop3, const std::string& tag) {
  Reply reply;
  if (!channel.ReadReply(pop3 ? nullptr : tag.c_str(), &reply)) return false;
  bool ok = pop3 ? reply.status == "+OK" : strcasecmp(reply.status.c_str(), "OK") == 0;
  return ok || channel.RefuseReply(reply);
}

}  // namespace

bool NtlmLogin(LoginChannel& channel, bool pop3, const std::string& tag, const std::string& user,
               const std::string& password) {
  // The exchange is created only after the server has agreed to NTLM, so a refusal costs no
  // credentials.
  if (!(pop3 ? StartPop3(channel) : StartImap(channel, tag))) return false;
  NtlmExchange exchange(user, password);
  if (!exchange.Prepare()) return StepFailed(channel, exchange);
  std::string token;
  if (!exchange.Negotiate(&token)) return StepFailed(channel, exchange);
  Reply reply;
  if (!channel.SendCommand(token + "\r\n") || !channel.ReadReply(nullptr, &reply)) return false;
  std::string challenge;
  // A reply starting with "+" but without a blank carries no challenge and counts as a refusal
  // too.
  if (!Continues(reply) || !ChallengeOfLine(reply.text, &challenge)) return channel.RefuseReply(reply);
  if (!exchange.Authenticate(challenge, &token)) return StepFailed(channel, exchange);
  if (!channel.SendCommand(token + "\r\n")) return false;
  return Finished(channel, pop3, tag);
}

}  // namespace qp::client
