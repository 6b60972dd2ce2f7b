/*
 * Keeps a new-mail subscription alive on the server for the length of a wait. WebDavStartWait
 * subscribes, stores the id and lifetime in the WaitState and then starts the worker, whose poll
 * steps look for news and renew the subscription when due. WebDavEndWait joins the worker before
 * it unsubscribes, so the state's id is used by one thread at a time. The requests all go through
 * WaitRequest, addressed to the selected folder.
 */
#include "exchange/webdav_wait.h"

#include <climits>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "base/string_helpers.h"
#include "exchange/webdav_answer.h"
#include "exchange/webdav_field_list.h"
#include "exchange/webdav_worker_session.h"

namespace qp::exchange {
namespace {

constexpr char kNewMailType[] = "pragma/<http://schemas.microsoft.com/exchange/newmail>";
constexpr char kAskedLifetime[] = "600";
constexpr LONG kDefaultLifetime = 600;
constexpr DWORD kNotConnected = 10057;
constexpr int kJoinSliceMillis = 200;
// A host must learn that the wait ended because the server dropped the
// subscription, not see whatever an earlier operation left behind.
constexpr char kSubscriptionGone[] = "412 The subscription for new mail no longer exists on the server.\r\n";

// What a 207 answer came to; kUnreadable means that the XML could not be read, with the details in
// the DomFault.
enum class PollNews { kNothing, kNewMail, kGone, kUnreadable };

int64_t Now() { return static_cast<int64_t>(std::time(nullptr)); }

// One request of the wait to the selected folder: no body, the fields
// given, and the answer's fields (with its status) when asked for.
bool WaitRequest(WebDavContext& dav, const char* verb, const std::vector<WebDavField>& fields,
                 std::vector<WebDavField>* answerFields, std::string* answer) {
  frame::ComPtr<IHeaderCollection> extra, received;
  // The second collection is made only when the caller wants the answer's fields; otherwise the
  // pointer stays null and the sender gathers none. A collection that cannot be made is reported
  // as a read failure with an empty fault.
  if (!MakeFieldList(fields, &extra) || (answerFields && !MakeFieldList({}, &received)))
    return WebDavReadFailure(dav.session, DomFault());
  // WebDavCall holds its URL by reference, so the path needs a named string that lives until the
  // request is done.
  std::string url = dav.session.State().selectedFolderPath, ignored;
  WebDavCall call{url, verb};
  call.extra = extra.get();
  call.answerFields = received.get();
  if (!WebDavRequest(dav, call, answer ? answer : &ignored)) return false;
  if (answerFields) *answerFields = ReadHeaderItems(received.get());
  return true;
}

// The responses of a 207 POLL answer: a subscription reported gone ends
// the look at once; a 200 for the wait's own subscription is new mail.
PollNews ReadPollResponses(const std::string& answer, const std::string& id, DomFault* fault) {
  WebDavAnswer read;
  if (!read.Load(answer, fault)) return PollNews::kUnreadable;
  for (const DomNode& response : read.Responses()) {
    std::string status, subscription;
    if (!NodeText(response.get(), "a:status", &status, fault) ||
        !NodeText(response.get(), "b:subscriptionID", &subscription, fault))
      return PollNews::kUnreadable;
    // The leading space ties the match to the code that follows the protocol version, as in
    // "HTTP/1.1 412". The first response that decides anything ends the loop.
    if (status.find(" 412") != std::string::npos) return PollNews::kGone;
    if (status.find(" 200") != std::string::npos && subscription == id) return PollNews::kNewMail;
  }
  return PollNews::kNothing;
}

bool Poll(WebDavContext& dav, client::WaitState& state) {
  std::vector<WebDavField> fields;
  std::string answer;
  if (!WaitRequest(dav, "POLL", {{"Subscription-id", state.id}}, &fields, &answer)) return false;
  // WebDavRequest returns true for any 2xx, so the exact status has to be read from the answer's
  // fields.
  std::string status = FieldValue(fields, "HTTP-Response-Code");
  TrimChars(status, " \r\n\t");
  // A plain 200 already means new mail, a 207 needs its responses examined, and any other success
  // status means no news.
  if (status == "200") state.SetNewMail();
  if (status != "207") return true;
  DomFault fault;
  switch (ReadPollResponses(answer, state.id, &fault)) {
    case PollNews::kNewMail:
      state.SetNewMail();
      return true;
    case PollNews::kGone:
      dav.session.SetError("412", 0, kSubscriptionGone, true);
      return false;
    case PollNews::kUnreadable:
      return WebDavReadFailure(dav.session, fault);
    case PollNews::kNothing:
    default:
      return true;
  }
}

}  // namespace

// A missing or non-numeric value reads as 0 and gives the default of 600. The upper clamp keeps
// the conversion to LONG in range where long is wider.
LONG GrantedLifetime(std::string field) {
  TrimChars(field, " \r\n\t");
  long seconds = std::strtol(field.c_str(), nullptr, 10);
  if (seconds <= 0) return kDefaultLifetime;
  return seconds > INT_MAX ? INT_MAX : static_cast<LONG>(seconds);
}

bool RenewalDue(LONG lifetime, int64_t subscribedAt, int64_t now) {
  // With a lifetime of 600 the renewal is due from second 541. A lifetime below 60 makes the limit
  // negative, so each poll renews. The 64-bit arithmetic keeps the times from being cut.
  return now - subscribedAt > static_cast<int64_t>(lifetime) - 60;
}

bool WebDavStartWait(WebDavContext& dav, client::WaitState& state) {
  client::HttpSession& s = dav.session;
  std::vector<WebDavField> fields;
  if (!WaitRequest(dav, "SUBSCRIBE", {{"Notification-type", kNewMailType}, {"Subscription-lifetime", kAskedLifetime}},
                   &fields, nullptr))
    return false;
  state.id = FieldValue(fields, "Subscription-ID");
  state.renewal = GrantedLifetime(FieldValue(fields, "Subscription-lifetime"));
  state.endTimeout = s.HttpTimeout();
  // Started last, because the worker's poll steps read the id and the lifetime stored above.
  int failure = s.StartWaitWorker();
  if (failure == 0) return true;
  s.SetNativeError(static_cast<DWORD>(failure), "WaitNewEmail");
  return false;
}

bool WebDavPollStep(WebDavContext& dav, client::WaitState& state) {
  if (!dav.session.Connected()) {
    dav.session.SetNativeError(kNotConnected);
    return false;
  }
  WebDavWorkerSession worker(dav.session, state.stop);
  // The context refers to the worker session declared before it and takes its own copy of the
  // cookies.
  WebDavContext own{worker, dav.cookies, false};
  // The stop flag is tested again after the poll, so a wait that is ending does not renew a
  // subscription about to be removed.
  if (!Poll(own, state) || state.stop) return false;
  if (!RenewalDue(state.renewal, state.started, Now())) return true;
  if (!WebDavRenewSubscription(own, state.id)) return false;
  // The start time moves only after a successful renewal; the next one is counted from here.
  state.started = Now();
  return true;
}

bool WebDavRenewSubscription(WebDavContext& dav, const std::string& id) {
  // No answer fields are asked for, so the lifetime granted at the start stays in force for later
  // renewals.
  return WaitRequest(dav, "SUBSCRIBE", {{"Subscription-id", id}}, nullptr, nullptr);
}

bool WebDavUnsubscribe(WebDavContext& dav, const std::string& id) {
  return WaitRequest(dav, "UNSUBSCRIBE", {{"Subscription-ID", id}}, nullptr, nullptr);
}

bool WebDavEndWait(WebDavContext& dav, client::WaitState& state) {
  state.Wake();
  // Waits in slices of 200 ms without an upper limit; the unsubscribe below must not start before
  // the worker has ended.
  while (!state.WaitWorkerEnded(kJoinSliceMillis)) {
  }
  return WebDavUnsubscribe(dav, state.id);
}

}  // namespace qp::exchange
