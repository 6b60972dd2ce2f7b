// The NTLM login: POP3 AUTH and AUTH NTLM, IMAP4 AUTHENTICATE NTLM, with
// exactly two steps of the NTLM exchange (negotiate, then the answer to the
// server's challenge).
#include "client/login_steps.h"
#include "client/mail_client.h"
#include "client/ntlm_exchange.h"
#include "platform/sys/lasterror.h"

using qp::client::Reply;

namespace {

// The exchange's failing status, with its label.
bool ExchangeFailed(CMailClient& client, const qp::client::NtlmExchange& exchange) {
  client.SetNativeError(static_cast<DWORD>(exchange.Status()), exchange.StatusLabel());
  return false;
}

}  // namespace

bool CMailClient::LoginNtlm(const std::string& user, const std::string& password) {
  bool pop3 = IsPop3();
  std::string tag = NextTag();  // the counter advances for POP3 too
  // POP3 answers with one line; IMAP4 with a continuation or its tagged end.
  auto read = [&](Reply* reply) {
    return pop3 ? ReadReply(nullptr, reply) : ReadReplyOrContinuation(tag.c_str(), reply);
  };
  Reply reply;
  if (!SendCommand(pop3 ? std::string("AUTH\r\n") : tag + " AUTHENTICATE NTLM\r\n") || !read(&reply)) return false;
  if (!qp::client::Pop3Positive(reply.status)) return RefuseReply(reply);
  if (pop3) {
    std::string list;  // not examined: NTLM is asked for regardless
    if (!qp::client::ReadPop3MechanismList(m_Reader, &list)) {
      SetNativeError(qp::sys::GetLastError());
      return false;
    }
    if (!SendCommand("AUTH NTLM\r\n") || !read(&reply)) return false;
    if (!qp::client::Pop3Positive(reply.status)) return RefuseReply(reply);
  }

  qp::client::NtlmExchange exchange(user, password);
  std::string token;
  if (!exchange.Prepare() || !exchange.Negotiate(&token)) return ExchangeFailed(*this, exchange);
  if (!SendCommand(token + "\r\n") || !read(&reply)) return false;
  std::string challenge;
  if (!qp::client::Pop3Positive(reply.status) ||
      !qp::client::ChallengeOfLine(pop3 ? std::string_view(reply.text) : reply.CompletionLine(), &challenge))
    return RefuseReply(reply);
  if (!exchange.Authenticate(challenge, &token)) return ExchangeFailed(*this, exchange);
  if (!SendCommand(token + "\r\n")) return false;
  // The last answer counts only as "+OK": a "+ " continuation here is a refusal.
  if (pop3) return ReadReply(nullptr, &reply) && (reply.status == "+OK" || RefuseReply(reply));
  if (!ReadReply(tag.c_str(), &reply)) return false;
  return qp::client::ImapOk(reply.status) || RefuseReply(reply);
}
