// The NTLM login: POP3 AUTH and AUTH NTLM, IMAP4 AUTHENTICATE NTLM, with
// exactly two steps of the NTLM exchange (negotiate, then the answer to the
// server's challenge).
#include "client/command_tag.h"
#include "client/imap_dialogue.h"
#include "client/login_steps.h"
#include "client/ntlm_exchange.h"
#include "platform/sys/lasterror.h"

namespace qp::client {
namespace {

// The exchange's failing status, with its label.
bool ExchangeFailed(BackEndSession& session, const NtlmExchange& exchange) {
  session.SetNativeError(static_cast<DWORD>(exchange.Status()), exchange.StatusLabel());
  return false;
}

// The two steps of the exchange after the mechanism was accepted. read
// takes the server's next answer; challengeOf gives the line that carries
// the challenge.
template <class Read, class ChallengeLine>
bool RunNtlmSteps(BackEndSession& session, const std::string& user, const std::string& password, Read read,
                  ChallengeLine challengeOf) {
  NtlmExchange exchange(user, password);
  std::string token;
  Reply reply;
  if (!exchange.Prepare() || !exchange.Negotiate(&token)) return ExchangeFailed(session, exchange);
  if (!session.SendCommand(token + "\r\n") || !read(&reply)) return false;
  std::string challenge;
  if (!Pop3Positive(reply.status) || !ChallengeOfLine(challengeOf(reply), &challenge))
    return session.RefuseReply(reply);
  if (!exchange.Authenticate(challenge, &token)) return ExchangeFailed(session, exchange);
  return session.SendCommand(token + "\r\n");
}

}  // namespace

bool Pop3LoginNtlm(BackEndSession& session, LONG& tagCounter, const std::string& user, const std::string& password) {
  NextImapTag(tagCounter);  // the counter advances for POP3 too
  auto read = [&](Reply* reply) { return session.ReadReply(true, nullptr, reply); };
  Reply reply;
  if (!session.SendCommand("AUTH\r\n") || !read(&reply)) return false;
  if (!Pop3Positive(reply.status)) return session.RefuseReply(reply);
  std::string list;  // not examined: NTLM is asked for regardless
  if (!ReadPop3MechanismList(session.Reader(), &list)) {
    session.SetNativeError(sys::GetLastError());
    return false;
  }
  if (!session.SendCommand("AUTH NTLM\r\n") || !read(&reply)) return false;
  if (!Pop3Positive(reply.status)) return session.RefuseReply(reply);
  if (!RunNtlmSteps(session, user, password, read, [](const Reply& r) { return std::string_view(r.text); }))
    return false;
  // The last answer counts only as "+OK": a "+ " continuation here is a refusal.
  return read(&reply) && (reply.status == "+OK" || session.RefuseReply(reply));
}

bool ImapLoginNtlm(ImapDialogue& imap, const std::string& user, const std::string& password) {
  BackEndSession& session = imap.Session();
  std::string tag = imap.NextTag();
  // IMAP4 answers with a continuation or its tagged end.
  auto read = [&](Reply* reply) { return imap.ReadOrContinuation(tag, reply); };
  Reply reply;
  if (!session.SendCommand(tag + " AUTHENTICATE NTLM\r\n") || !read(&reply)) return false;
  if (!Pop3Positive(reply.status)) return session.RefuseReply(reply);
  if (!RunNtlmSteps(session, user, password, read, [](const Reply& r) { return r.CompletionLine(); })) return false;
  if (!imap.Read(tag, &reply)) return false;
  return ImapOk(reply.status) || session.RefuseReply(reply);
}

}  // namespace qp::client
