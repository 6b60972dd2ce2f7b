// The new-mail wait over Exchange Web Services against the recording
// request object: a pull subscription polled by the wait's worker, the new
// mail it reports, its renewal, its end after the worker's, and a
// subscription the server reports gone.
#include <gtest/gtest.h>

#include "exchange/com_text.h"
#include "exchange/ews_wait.h"
#include "tests/exchange/support/ews_client_fixture.h"

namespace qp::test {
namespace {

// Plays the server's side of WaitNewEmail with prepared answers and compares the recorded request
// bodies with expected ones. A plain wait takes its answers in the order Subscribe, GetEvents,
// Unsubscribe, so the tests queue them that way before calling. The ids and watermarks link the
// two sides: what one answer hands out must come back in a later request. Polling runs on a worker
// while the host can end the wait, so where the two may overlap the tests check the first and last
// requests and a minimum count, not an exact list.
const AnswerStyle kStyle;

std::string Subscribed(const std::string& id, const std::string& watermark) {
  return ResponseOf(kStyle, "Subscribe", "NoError",
                    "<m:SubscriptionId>" + id + "</m:SubscriptionId><m:Watermark>" + watermark + "</m:Watermark>");
}

// Each watermark in newMail gives one new-mail event. A status watermark gives an event that moves
// the position on without any mail, so Events({}, "W1") is a poll after which the wait continues.
std::string Events(const std::vector<std::string>& newMail, const std::string& status = "") {
  std::string events;
  for (const std::string& w : newMail)
    events += "<t:NewMailEvent><t:Watermark>" + w + "</t:Watermark><t:TimeStamp>2024-03-05T13:03:09Z</t:TimeStamp>"
              "<t:ItemId Id=\"AAMk1\" ChangeKey=\"CK\"/><t:ParentFolderId Id=\"AAInbox\" ChangeKey=\"CK\"/>"
              "</t:NewMailEvent>";
  if (!status.empty()) events += "<t:StatusEvent><t:Watermark>" + status + "</t:Watermark></t:StatusEvent>";
  return ResponseOf(kStyle, "GetEvents", "NoError",
                    "<m:Notification><t:SubscriptionId>S</t:SubscriptionId><t:PreviousWatermark>P"
                    "</t:PreviousWatermark><t:MoreEvents>false</t:MoreEvents>" +
                        events + "</m:Notification>");
}

std::string Unsubscribed() { return ResponseOf(kStyle, "Unsubscribe", "NoError", ""); }

// One answer holding several response elements: whichever request takes
// it finds its own, so a test need not know which of them comes first.
std::string AnyOf(const std::vector<std::string>& responses) {
  std::string body;
  for (const std::string& r : responses) body += r;
  return Envelope(kStyle, body);
}

class EwsWait : public EwsClientTest {
 protected:
  void SetUp() override {
    EwsClientTest::SetUp();
    // Connecting takes an answer of its own, so it is queued first. Its requests are then dropped,
    // which makes request 0 in every test the wait's Subscribe.
    Answer(FindFolderAnswer({}));
    ASSERT_EQ(Connect(), S_OK) << Description();
    Script().requests.clear();
  }
  void TearDown() override {
    // The renewal setting lives outside the fixture, so it is put back here, or the next test
    // would renew as well.
    exchange::SetEwsRenewalAfterForTesting(exchange::kNoRenewalSeam);
    EwsClientTest::TearDown();
  }
  static std::string Body(const std::string& element) {
    return EnvelopeStart() + Header() + "<s:Body>" + element + "</s:Body></s:Envelope>";
  }
  // The selector is the part that varies between tests: it says which folder is watched. The rest
  // must match to the letter, as bodies are compared as text.
  static std::string SubscribeBody(const std::string& selector) {
    return Body("<Subscribe xmlns=\"" + std::string(kMessagesNs) + "\"><PullSubscriptionRequest>" + selector +
                "<t:EventTypes><t:EventType>NewMailEvent</t:EventType></t:EventTypes><t:Timeout>10</t:Timeout>"
                "</PullSubscriptionRequest></Subscribe>");
  }
  static std::string GetEventsBody(const std::string& id, const std::string& watermark) {
    return Body("<GetEvents xmlns=\"" + std::string(kMessagesNs) + "\"><SubscriptionId>" + id +
                "</SubscriptionId><Watermark>" + watermark + "</Watermark></GetEvents>");
  }
  static std::string UnsubscribeBody(const std::string& id) {
    return Body("<Unsubscribe xmlns=\"" + std::string(kMessagesNs) + "\"><SubscriptionId>" + id +
                "</SubscriptionId></Unsubscribe>");
  }
  // Calls late-bound, as a script host does. The result is text so that a call without a Boolean
  // result reads "none" and is not mistaken for FALSE.
  HRESULT Wait(LONG millis, std::string* result) {
    Var got;
    HRESULT hr = session_.host->Call("WaitNewEmail", {Long(millis)}, &got.v);
    *result = V_VT(&got.v) == VT_BOOL ? (got.v.boolVal == VARIANT_TRUE ? "TRUE" : "FALSE") : "none";
    return hr;
  }
  std::vector<std::string> Bodies() {
    std::vector<std::string> out;
    for (const FakeRequest& r : Script().requests) out.push_back(r.body);
    return out;
  }
};

TEST_F(EwsWait, NewMailIsReportedAndTheSubscriptionRemovedAfterTheWorker) {
  // An unusual value, read again at the end: the wait must leave the client's Timeout as it was.
  session_.host->Put("Timeout", Long(120));
  // The ampersand in the id checks escaping: the requests must carry it as "&amp;" to remain
  // well-formed XML.
  Answer(Envelope(kStyle, Subscribed("SUB&1", "W0")));
  Answer(Envelope(kStyle, Events({"W1", "W2"})));
  Answer(Envelope(kStyle, Unsubscribed()));
  std::string result;
  ASSERT_EQ(Wait(0, &result), S_OK) << Description();
  EXPECT_EQ(result, "TRUE");
  const std::string inbox = "<t:FolderIds><t:DistinguishedFolderId Id=\"inbox\"/></t:FolderIds>";
  // Exactly three requests: one poll with new mail is enough, even with two events in it, and the
  // Unsubscribe comes last.
  EXPECT_EQ(Bodies(), (std::vector<std::string>{SubscribeBody(inbox), GetEventsBody("SUB&amp;1", "W0"),
                                                 UnsubscribeBody("SUB&amp;1")}));
  for (const FakeRequest& r : Script().requests) EXPECT_EQ(WellFormed(r.body), "");
  EXPECT_EQ(session_.host->Get("Timeout"), "120");
}

TEST_F(EwsWait, TheSelectedFolderOrTheAliasInboxIsWatched) {
  frame::ComPtr<IMailServer> current;
  ASSERT_EQ(session_.client->get_CurrentMailServer(current.put()), S_OK);
  // With an alias set and no folder selected, the inbox must be named together with the alias's
  // mailbox, again escaped.
  ScriptHost(current.get()).Put("Alias", Text("team&co@example.com"));
  Answer(Envelope(kStyle, Subscribed("S1", "W0")));
  Answer(Envelope(kStyle, Events({"W1"})));
  Answer(Envelope(kStyle, Unsubscribed()));
  std::string result;
  ASSERT_EQ(Wait(0, &result), S_OK) << Description();
  EXPECT_EQ(Script().requests[0].body,
            SubscribeBody("<t:FolderIds><t:DistinguishedFolderId Id=\"inbox\"><t:Mailbox><t:EmailAddress>"
                          "team&amp;co@example.com</t:EmailAddress></t:Mailbox></t:DistinguishedFolderId>"
                          "</t:FolderIds>"));
  frame::ComPtr<IImap4Folder> folder;
  ASSERT_EQ(CoCreateInstance(CLSID_Imap4Folder, nullptr, CLSCTX_ALL, IID_IImap4Folder, folder.put_void()), S_OK);
  folder->put_UID(qp::exchange::Bstr("AAWork&1").get());
  // The alias is still set, so the second wait shows that a selected folder takes precedence: its
  // id is sent alone, without a mailbox.
  ASSERT_EQ(session_.client->SelectFolder(folder.get()), S_OK);
  // Clearing makes request 0 the Subscribe of the second wait.
  Script().requests.clear();
  Answer(Envelope(kStyle, Subscribed("S2", "W0")));
  Answer(Envelope(kStyle, Events({"W1"})));
  Answer(Envelope(kStyle, Unsubscribed()));
  ASSERT_EQ(Wait(0, &result), S_OK) << Description();
  EXPECT_EQ(Script().requests[0].body, SubscribeBody("<t:FolderIds><t:FolderId Id=\"AAWork&amp;1\"/></t:FolderIds>"));
}

TEST_F(EwsWait, ARenewalReplacesTheSubscriptionBeforeTheNextPoll) {
  exchange::SetEwsRenewalAfterForTesting(-1);  // at every step
  // The queue follows the renewal: S1 is polled without mail, then removed, and only then is S2
  // created and polled. The mail arrives through S2, so the wait can only report it if the renewal
  // worked.
  Answer(Envelope(kStyle, Subscribed("S1", "W0")));
  Answer(Envelope(kStyle, Events({}, "W1")));
  Answer(Envelope(kStyle, Unsubscribed()));
  Answer(Envelope(kStyle, Subscribed("S2", "V0")));
  Answer(Envelope(kStyle, Events({"V1"})));
  Answer(Envelope(kStyle, Unsubscribed()));
  std::string result;
  ASSERT_EQ(Wait(0, &result), S_OK) << Description();
  EXPECT_EQ(result, "TRUE");
  std::vector<std::string> bodies = Bodies();
  ASSERT_GE(bodies.size(), 6u);
  EXPECT_EQ(bodies[1], GetEventsBody("S1", "W0"));
  EXPECT_EQ(bodies[2], UnsubscribeBody("S1"));
  // The renewed subscription must watch the same folder, so its request equals the first one.
  EXPECT_EQ(bodies[3], bodies[0]);
  // The new subscription starts from its own watermark V0; W1 belonged to S1 and must not be
  // carried over.
  EXPECT_EQ(bodies[4], GetEventsBody("S2", "V0"));
  // The new mail of the second poll may renew once more before the host
  // ends the wait; the end removes the subscription the worker left.
  EXPECT_EQ(bodies.back(), UnsubscribeBody("S2"));
}

TEST_F(EwsWait, ATimedOutWaitGoesOnAndCancelEndsItCleanly) {
  session_.host->Put("Timeout", Long(90));
  Answer(Envelope(kStyle, Subscribed("S1", "W0")));
  // The worker's first poll and the host's end may come in either order.
  Answer(AnyOf({Events({}, "W1"), Unsubscribed()}));
  Answer(AnyOf({Events({}, "W1"), Unsubscribed()}));
  std::string result;
  // Running out of time is not an error: the call returns S_OK with FALSE and the subscription
  // stays, until CancelWaitEmail removes it.
  ASSERT_EQ(Wait(1, &result), S_OK) << Description();
  EXPECT_EQ(result, "FALSE");
  ASSERT_EQ(session_.host->Call("CancelWaitEmail"), S_OK);
  std::vector<std::string> bodies = Bodies();
  // How many polls fit in depends on timing. Only the Subscribe and the final Unsubscribe are
  // certain, hence at least two.
  ASSERT_GE(bodies.size(), 2u);
  EXPECT_EQ(bodies.back(), UnsubscribeBody("S1"));
  EXPECT_EQ(session_.host->Get("Timeout"), "90");
  // Ending the wait must leave the session itself connected.
  EXPECT_EQ(session_.host->Get("Connected"), "TRUE");
}

TEST_F(EwsWait, ASubscriptionTheServerReportsGoneEndsTheWaitWithItsText) {
  Answer(Envelope(kStyle, Subscribed("S1", "W0")));
  Answer(ErrorAnswer("GetEvents", "ErrorSubscriptionNotFound", "The specified subscription was not found."));
  std::string result;
  EXPECT_EQ(Wait(0, &result), DISP_E_EXCEPTION);
  // The error text is the server's response code, a space and its message.
  EXPECT_EQ(Description(), "ErrorSubscriptionNotFound The specified subscription was not found.");
  EXPECT_EQ(session_.host->description, Description());
  // Just Subscribe and GetEvents: nothing is left on the server to remove, so no Unsubscribe may
  // follow.
  EXPECT_EQ(Script().requests.size(), 2u);
}

TEST_F(EwsWait, AFailedSubscribeFailsTheWait) {
  Answer(ErrorAnswer("Subscribe", "ErrorFolderNotFound", "The specified folder could not be found in the store."));
  std::string result;
  EXPECT_EQ(Wait(0, &result), DISP_E_EXCEPTION);
  EXPECT_EQ(Description(), "ErrorFolderNotFound The specified folder could not be found in the store.");
  // An answer can say NoError and still be unusable. Without a subscription id there is nothing to
  // poll, so the wait fails with the parser's text. That this second call gets so far also shows
  // that the failed one before it does not block a new wait.
  Answer(Envelope(kStyle, ResponseOf(kStyle, "Subscribe", "NoError", "<m:Watermark>W</m:Watermark>")));
  EXPECT_EQ(Wait(0, &result), DISP_E_EXCEPTION);
  EXPECT_EQ(Description(), "Invalid XML Parser error");
}

TEST_F(EwsWait, TheEarlyBoundWaitReportsNewMail) {
  Answer(Envelope(kStyle, Subscribed("S1", "W0")));
  Answer(Envelope(kStyle, Events({"W1"})));
  Answer(Envelope(kStyle, Unsubscribed()));
  // Starts as false, so the true value below must come from the call.
  VARIANT_BOOL got = VARIANT_FALSE;
  ASSERT_EQ(session_.client->WaitNewEmail(0, &got), S_OK) << Description();
  EXPECT_EQ(got, VARIANT_TRUE);
}

}  // namespace
}  // namespace qp::test
