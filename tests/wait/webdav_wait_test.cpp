// The new-mail wait over Exchange WebDAV against the scripted HTTP server: a
// subscription on the selected folder polled by the wait's worker, the new
// mail a poll reports, a renewal, a subscription the server reports gone,
// and its end after the worker's, also while a poll is still unanswered.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "client/wait_state.h"
#include "exchange/webdav_wait.h"
#include "tests/exchange/support/webdav_client_fixture.h"

namespace qp::test {
namespace {

constexpr char kInboxPath[] = "/exchange/alice/Inbox/";
constexpr char kLoginPath[] = "/exchweb/bin/auth/owaauth.dll";
constexpr char kNewMailType[] = "pragma/<http://schemas.microsoft.com/exchange/newmail>";
constexpr char kGone[] = "412 The subscription for new mail no longer exists on the server.\r\n";
// The client sends these values back whole, attributes included, in this order and as separate
// Cookie fields. The tests compare against this list directly.
const std::vector<std::string> kCookies = {"sessionid=abc; path=/", "cadata=x1; HttpOnly"};

using Statuses = std::vector<std::pair<std::string, std::string>>;  // status line, subscription id

// A POLL answer of Exchange: one response per subscription.
HttpReply MultiStatus(const Statuses& responses) {
  // The prefixes are bound to their namespaces here, and each entry below carries its own status
  // and the id it belongs to. One answer can therefore report different outcomes for several
  // subscriptions.
  std::string body = "<?xml version=\"1.0\"?><a:multistatus xmlns:a=\"DAV:\" "
                     "xmlns:b=\"http://schemas.microsoft.com/Exchange/\">";
  for (const auto& [status, id] : responses)
    body += "<a:response><a:href>http://mail/exchange/alice/Inbox</a:href><a:status>" + status +
            "</a:status><b:subscriptionID><li>" + id + "</li></b:subscriptionID></a:response>";
  return Answer(207, "Multi-Status", body + "</a:multistatus>", {{"Content-Type", "text/xml"}});
}

// The id and the lifetime in the answer are what the server grants, while the request asks for
// 600. With an empty lifetime the field is left out of the answer altogether.
HttpExchange Subscribe(const std::string& id, const std::string& lifetime = "") {
  HttpFields granted = {{"Subscription-ID", id}};
  if (!lifetime.empty()) granted.push_back({"Subscription-Lifetime", lifetime});
  HttpExchange e = Exchange("SUBSCRIBE", kInboxPath, Answer(200, "OK", "", granted));
  e.expect.headers = {{"Notification-type", kNewMailType}, {"Subscription-lifetime", "600"}, {"Translate", "f"}};
  return e;
}

HttpExchange Polled(const std::string& id, HttpReply reply) {
  HttpExchange e = Exchange("POLL", kInboxPath, std::move(reply));
  e.expect.headers = {{"Subscription-id", id}};
  return e;
}

// Uses the same method as a new subscription but names an existing id. That the other fields are
// absent is checked by the renewal test itself.
HttpExchange Renewed(const std::string& id) {
  HttpExchange e = Exchange("SUBSCRIBE", kInboxPath);
  e.expect.headers = {{"Subscription-id", id}};
  return e;
}

HttpExchange Unsubscribed(const std::string& id) {
  HttpExchange e = Exchange("UNSUBSCRIBE", kInboxPath);
  e.expect.headers = {{"Subscription-ID", id}};
  return e;
}

// Leaves the request open without an answer, to keep the worker inside a poll.
HttpReply Hold() {
  HttpReply reply;
  reply.hang = true;
  return reply;
}

// Looks for a whole line with a line break on both sides, so "Subscription-id: 7" is not found in
// "Subscription-id: 77". Case counts too, which tells the poll's "Subscription-id" from the
// unsubscribe's "Subscription-ID".
bool SentField(const RecordedRequest& r, const std::string& line) {
  return r.raw.find("\r\n" + line + "\r\n") != std::string::npos;
}

class WebDavWait : public WebDavClientTest {
 protected:
  void SetUp() override {
    WebDavClientTest::SetUp();
    // The server starts with an empty script; ConnectTo and the tests add their exchanges to it as
    // they go.
    Serve({});
    ConnectTo(Url(kInboxPath));
  }
  // Connects through the forms login (so its cookies ride on every later
  // request) with a folder walk that names inbox as the inbox.
  void ConnectTo(const std::string& inbox) {
    // The 440 answer to the first SEARCH sends the client to the login form. The POST hands out
    // both cookies, and the repeated SEARCH returns the folder list with the given inbox address.
    server_->Add({Exchange("SEARCH", kMailbox, Answer(440, "Login Timeout")),
                  Exchange("POST", kLoginPath,
                           Answer(200, "OK", "<html/>", {{"Set-Cookie", kCookies[0]}, {"Set-Cookie", kCookies[1]}})),
                  Search(FolderAnswer({{"Inbox", inbox, "0", exchange::TrimRightChars(inbox, "/")}}))});
    ASSERT_EQ(Connect(), S_OK) << Description();
    ASSERT_EQ(session_.impl->State().selectedFolderPath, inbox);
    // Remembers how many requests the connect took, so the helpers below see only what came later.
    // A second ConnectTo in a test moves the mark forward.
    first_ = Requests().size();
  }
  HRESULT Wait(LONG millis, std::string* result) {
    Var got;
    // The result is read only when it is a boolean. Otherwise the text is "none", which keeps a
    // missing result apart from a time-out's FALSE.
    HRESULT hr = session_.host->Call("WaitNewEmail", {Long(millis)}, &got.v);
    *result = V_VT(&got.v) == VT_BOOL ? (got.v.boolVal == VARIANT_TRUE ? "TRUE" : "FALSE") : "none";
    return hr;
  }
  // The requests of the waits, after the connect.
  std::vector<RecordedRequest> WaitRequests() {
    std::vector<RecordedRequest> all = Requests();
    return {all.begin() + static_cast<long>(first_), all.end()};
  }
  // Each method is followed by a space, the last one too, so the expected strings end in a space.
  std::string Methods() {
    std::string out;
    for (const RecordedRequest& r : WaitRequests()) out += r.method + " ";
    return out;
  }

  size_t first_ = 0;
};

TEST_F(WebDavWait, NewMailOfAPollIsReportedAndTheSubscriptionRemovedAfterTheWorker) {
  session_.host->Put("Timeout", Long(120));
  // A 204 means nothing new and leads to another poll, while a 200 means new mail and ends the
  // wait. The unsubscribe comes last, after the worker's final poll.
  server_->Add({Subscribe("77", "600"), Polled("77", Answer(204, "No Content")), Polled("77", Answer(200, "OK")),
                Unsubscribed("77")});
  std::string result;
  ASSERT_EQ(Wait(0, &result), S_OK) << Description();
  EXPECT_EQ(result, "TRUE");
  ASSERT_EQ(Methods(), "SUBSCRIBE POLL POLL UNSUBSCRIBE ");
  std::vector<RecordedRequest> r = WaitRequests();
  EXPECT_TRUE(SentField(r[1], "Subscription-id: 77"));
  EXPECT_TRUE(SentField(r[3], "Subscription-ID: 77"));
  for (const RecordedRequest& each : r) {
    EXPECT_EQ(FieldValues(each, "Cookie"), kCookies) << each.method;
    EXPECT_EQ(each.body, "") << each.method;
  }
  // The value the host set is still there after the wait.
  EXPECT_EQ(session_.host->Get("Timeout"), "120");
  EXPECT_EQ(session_.host->Get("Connected"), "TRUE");
}

TEST_F(WebDavWait, AMultiStatusPollSignalsNewMailOnlyForTheWaitsOwnSubscription) {
  // The first answer reports success for S2 only, so the client has to poll again. In the second
  // the match for S1 is the second entry, so the search must not stop at the first response.
  server_->Add({Subscribe("S1"), Polled("S1", MultiStatus({{"HTTP/1.1 200 OK", "S2"}})),
                Polled("S1", MultiStatus({{"HTTP/1.1 200 OK", "S10"}, {"HTTP/1.1 200 OK", "S1"}})),
                Unsubscribed("S1")});
  std::string result;
  ASSERT_EQ(Wait(0, &result), S_OK) << Description();
  EXPECT_EQ(result, "TRUE");
  EXPECT_EQ(Methods(), "SUBSCRIBE POLL POLL UNSUBSCRIBE ");
}

TEST_F(WebDavWait, APollThatEndsTheWaitLeavesItsOwnErrorNeverAnEarlierOne) {
  struct Case {
    const char* name;
    HttpReply reply;
    const char* code;
    const char* text;
  } cases[] = {
      {"gone in a multistatus", MultiStatus({{"HTTP/1.1 200 OK", "S9"}, {"HTTP/1.1 412 Precondition Failed", "S9"}}),
       "412", kGone},
      {"gone as the status", Answer(412, "Precondition Failed"), "412", "412 Precondition Failed\r\n"},
      {"not xml", Answer(207, "Multi-Status", "<<<"), "500", "Invalid XML Parser error."},
      {"no subscription id", Answer(207, "Multi-Status", Multistatus("<a:response><a:status>HTTP/1.1 200 OK"
                                                                     "</a:status></a:response>")),
       "500", "Invalid XML Parser error."},
  };
  exchange::WebDavContext dav{*session_.impl, kCookies, false};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An earlier error is planted first, so a step that fails without setting its own would show
    // "before".
    session_.impl->SetError("", 0, "before", false);
    server_->Add({Polled("S1", c.reply)});
    // The step is called directly with a fresh state that has only an id. No worker is involved,
    // so each case tests a single poll.
    client::WaitState state;
    state.id = "S1";
    EXPECT_FALSE(exchange::WebDavPollStep(dav, state));
    EXPECT_EQ(Code(), c.code);
    EXPECT_EQ(Description(), c.text);
  }

  // Through the host: the worker ends on its own, and no subscription is
  // removed.
  server_->Add({Subscribe("S1"), Polled("S1", MultiStatus({{"HTTP/1.1 412 Precondition Failed", "S1"}}))});
  std::string result;
  EXPECT_EQ(Wait(0, &result), DISP_E_EXCEPTION);
  EXPECT_EQ(Description(), kGone);
  EXPECT_EQ(session_.host->description, kGone);
  // The first four polls are the direct steps above, the rest is the wait. No UNSUBSCRIBE follows,
  // because the server has already said that the subscription is gone.
  EXPECT_EQ(Methods(), "POLL POLL POLL POLL SUBSCRIBE POLL ");
}

TEST_F(WebDavWait, AStepWithoutAConnectionFailsBeforeItSendsAnything) {
  session_.NewClient();
  exchange::WebDavContext dav{*session_.impl, {}, false};
  client::WaitState state;
  EXPECT_FALSE(exchange::WebDavPollStep(dav, state));
  EXPECT_EQ(Description(),
            "The socket is not connected, so no data can be sent or received.\r\nNativeErrorCode: 10057\r\n");
  // The new client has not connected, so the step has to notice the missing connection first. The
  // request count is still that of the connect in SetUp.
  EXPECT_EQ(Requests().size(), first_);
}

TEST_F(WebDavWait, ARenewalSendsTheSubscriptionsIdAlone) {
  // A lifetime of less than a minute is renewed after every poll.
  server_->Add({Subscribe("5", "30"), Polled("5", Answer(204, "No Content")), Renewed("5"),
                Polled("5", Answer(412, "Precondition Failed"))});
  std::string result;
  EXPECT_EQ(Wait(0, &result), DISP_E_EXCEPTION);
  EXPECT_EQ(Description(), "412 Precondition Failed\r\n");
  ASSERT_EQ(Methods(), "SUBSCRIBE POLL SUBSCRIBE POLL ");
  // The third request is the renewal. Besides the id it must not repeat the type or the lifetime,
  // which belong to a new subscription.
  RecordedRequest renewal = WaitRequests()[2];
  EXPECT_TRUE(SentField(renewal, "Subscription-id: 5"));
  EXPECT_TRUE(FieldValues(renewal, "Notification-type").empty());
  EXPECT_TRUE(FieldValues(renewal, "Subscription-lifetime").empty());
}

TEST_F(WebDavWait, TheGrantedLifetimeDecidesWhenToRenew) {
  // Surrounding blanks and line ends are ignored. A missing, zero, negative or unreadable value
  // falls back to the 600 asked for, and one too large is cut to the greatest LONG.
  struct Case {
    const char* field;
    LONG lifetime;
  } cases[] = {{"300", 300}, {" 300\r\n", 300}, {"", 600}, {"0", 600}, {"-5", 600}, {"soon", 600},
               {"99999999999", 2147483647}};
  for (const Case& c : cases) EXPECT_EQ(exchange::GrantedLifetime(c.field), c.lifetime) << c.field;
  // A renewal is due once less than 60 seconds are left. With 300 granted at 1000, 240 seconds
  // later is not yet due and 241 is; with 600 the limit is 540. A lifetime of 30 is below the
  // margin from the start.
  EXPECT_FALSE(exchange::RenewalDue(300, 1000, 1240));
  EXPECT_TRUE(exchange::RenewalDue(300, 1000, 1241));
  EXPECT_FALSE(exchange::RenewalDue(600, 1000, 1540));
  EXPECT_TRUE(exchange::RenewalDue(600, 1000, 1541));
}

TEST_F(WebDavWait, ATimedOutWaitGoesOnAndCancelEndsItWhileAPollIsUnanswered) {
  session_.host->Put("Timeout", Long(90));
  server_->Add({Subscribe("S1"), Polled("S1", Hold()), Unsubscribed("S1")});
  std::string result;
  // The limit of 1 runs out while the poll is held, so the call reports FALSE and leaves the
  // worker running.
  ASSERT_EQ(Wait(1, &result), S_OK) << Description();
  EXPECT_EQ(result, "FALSE");
  // The poll is in flight and its answer never comes: the worker must see
  // the stop at its next one-second step for the cancel to return.
  ASSERT_TRUE(server_->WaitForRequests(first_ + 2));
  ASSERT_EQ(session_.host->Call("CancelWaitEmail"), S_OK);
  // The unsubscribe goes out although the poll never got its answer, and it is the last request.
  EXPECT_EQ(Methods(), "SUBSCRIBE POLL UNSUBSCRIBE ");
  EXPECT_EQ(session_.host->Get("Timeout"), "90");
  EXPECT_EQ(session_.host->Get("Connected"), "TRUE");

  // The wait is over and freed: the next one subscribes anew.
  server_->Add({Subscribe("S2"), Polled("S2", Answer(200, "OK")), Unsubscribed("S2")});
  ASSERT_EQ(Wait(0, &result), S_OK) << Description();
  EXPECT_EQ(result, "TRUE");
}

TEST_F(WebDavWait, AFailedSubscribeFailsTheWaitAndLeavesNoWaitBehind) {
  // No subscription was granted, so there is nothing to poll or remove, and the error is the
  // server's status line.
  server_->Add({Exchange("SUBSCRIBE", kInboxPath, Answer(404, "Not Found"))});
  std::string result;
  EXPECT_EQ(Wait(0, &result), DISP_E_EXCEPTION);
  EXPECT_EQ(Description(), "404 Not Found\r\n");
  server_->Add({Subscribe("S1"), Polled("S1", Answer(200, "OK")), Unsubscribed("S1")});
  // The second wait on the same connection would not start afresh if the failed one had left its
  // state behind.
  ASSERT_EQ(Wait(0, &result), S_OK) << Description();
  EXPECT_EQ(result, "TRUE");
  EXPECT_EQ(Methods(), "SUBSCRIBE SUBSCRIBE POLL UNSUBSCRIBE ");
}

TEST_F(WebDavWait, AnInboxOnAnotherOriginGetsNeitherTheRequestNorTheCookies) {
  ScriptedHttpServer other({});
  std::string error;
  ASSERT_TRUE(other.Start(&error)) << error;
  // SetUp has already connected a client to the usual inbox, so a new one is needed. It logs in at
  // the normal server but is told that its inbox lies on the other one.
  session_.NewClient();
  ConnectTo(other.Url(kInboxPath));
  std::string result;
  EXPECT_EQ(Wait(0, &result), DISP_E_EXCEPTION);
  EXPECT_EQ(Description(), "500 The URL is not on the mailbox's server; the request was not sent.\r\n");
  // The error alone does not show that nothing went out, so the other server is asked whether it
  // saw a request. The login cookies would have travelled with it.
  EXPECT_TRUE(other.Requests().empty());
  EXPECT_EQ(other.Finish(), "");
}

}  // namespace
}  // namespace qp::test
