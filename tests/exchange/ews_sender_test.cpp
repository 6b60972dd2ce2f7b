// The Exchange Web Services sender: what the request object is asked, the
// kept object's life, the transcript, the events of the wait (progress,
// OnIdle, Cancel) and how failures of the object reach the error record.
#include <gtest/gtest.h>

#include <thread>

#include "base/base64.h"
#include "exchange/ews_sender.h"
#include "exchange/http_event_pump.h"
#include "tests/client/support/fake_clock.h"
#include "tests/exchange/support/ews_client_fixture.h"

namespace qp::test {
namespace {

// Drives the sender against a scripted request object, so that the status, the number of waits and
// the failing call are the test's choice. A test queues its answers, then posts through the host
// (Connect, RefreshFolders) or straight into EwsPost by way of Post, and afterwards reads the
// recorded requests, the sink's events, the transcript and the error record. After ConnectEmpty
// the connect's own request is requests[0] on object 1, so a test's first post is requests[1].
class EwsSender : public EwsClientTest {
 protected:
  // Connected over an empty mailbox; the script is then empty again.
  void ConnectEmpty(std::vector<std::pair<const char*, VARIANT>> puts = {}) {
    // The answer has to be queued before Connect, which posts a FindFolder of its own. A failed
    // ASSERT leaves this helper only; the test body still runs on.
    Answer(FindFolderAnswer({}));
    ASSERT_EQ(Connect(std::move(puts)), S_OK) << Description();
  }
  bool Post(const std::string& body, int flags, IMailInfo* info = nullptr, const std::string& anchor = "") {
    std::string url = "https://mail.example.com/ews/exchange.asmx";
    std::string answer;
    return qp::exchange::EwsPost(*session_.impl, {url, body, flags, info, anchor}, &answer);
  }
  // A 2xx answer that completes after that many one-second waits.
  static void AnswerSlowly(const std::string& body, int waits) {
    // The waits set the number of events too: OnIdle fires once before the first wait and once
    // after each, so 11 waits give 12.
    FakeAnswer slow = Reply(200, "OK", body);
    slow.waits = waits;
    Answer(slow);
  }
  // Keeps the last two arguments of each matching event, as in "I4:1024 I4:10000" for position and
  // total. An event must carry no arguments or at least two, because the index is size() - 2.
  static std::vector<std::string> Args(const EventSink& sink, const char* name) {
    std::vector<std::string> out;
    for (const RecordedEvent& e : sink.events)
      if (e.name == name) out.push_back(e.args.empty() ? "" : e.args[e.args.size() - 2] + " " + e.args.back());
    return out;
  }
};

TEST_F(EwsSender, PlainLoginGoesToTheObjectAndOnlyTheContentTypeIsSet) {
  ConnectEmpty();
  const FakeRequest& r = Script().requests[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_TRUE(r.async);
  EXPECT_EQ(r.user, "alice");
  EXPECT_EQ(r.password, "secret");
  ASSERT_EQ(r.headers.size(), 1u);
  EXPECT_EQ(r.Header("Content-Type"), "text/xml");
  EXPECT_EQ(r.timeouts, (std::vector<LONG>{60000, 60000, 60000, 60000}));
  EXPECT_EQ(r.proxy, "");

  // Timeout is in seconds and the object takes milliseconds, so 25 becomes 25000 for all four
  // limits. The change counts from the next request, without a new Connect.
  session_.host->Put("Timeout", Long(25));
  Answer(FindFolderAnswer({}));
  ASSERT_EQ(session_.host->Call("RefreshFolders"), S_OK) << Description();
  EXPECT_EQ(Script().requests[1].timeouts, (std::vector<LONG>{25000, 25000, 25000, 25000}));
}

TEST_F(EwsSender, BearerTokenGoesAsAHeaderAndNeverIntoTheTranscriptOrLog) {
  TempDir dir;
  std::string log = dir.file("ews.log");
  session_.host->Put("LogFileName", Text(log.c_str()));
  const std::string token = "eyJhbGciOiJub25lIn0." + Base64UrlEncodeText("{\"upn\":\"alice@example.com\"}") + ".c2ln";
  ConnectEmpty({{"AuthType", Long(3)}, {"Password", Text(token.c_str())}});
  const FakeRequest& r = Script().requests[0];
  EXPECT_FALSE(r.userGiven);
  EXPECT_EQ(r.Header("Authorization"), "Bearer " + token);
  EXPECT_EQ(r.Header("Content-Type"), "text/xml");
  EXPECT_FALSE(r.HasHeader("X-AnchorMailbox"));

  std::string conversation = Conversation();
  std::string written = ReadFile(log);
  for (const std::string* text : {&conversation, &written}) {
    EXPECT_EQ(text->find(token), std::string::npos);
    EXPECT_EQ(text->find("Bearer"), std::string::npos);
  }
  const std::string url = "http://mail.example.com/ews/exchange.asmx\r\n";
  const std::string lines = "Post Data to Exchange Web Service ...\r\n" + r.body + "\r\n";
  EXPECT_NE(conversation.find(url + lines + "DATA sent\r\nServer Status: 200\r\n" + FindFolderAnswer({}) + "\r\n"),
            std::string::npos)
      << conversation;
  // The log file leaves out the URL line that the transcript has, and words the line after sending
  // differently.
  EXPECT_EQ(written.find(url), std::string::npos);
  EXPECT_NE(written.find(lines + "DATA sent, waiting response\r\nServer Status: 200\r\n"), std::string::npos)
      << written;
  EXPECT_NE(written.find("Start to create EWS header, current impersonated user is: , authType: 3\r\n"
                         "Check playload ...\r\n"),
            std::string::npos);
}

TEST_F(EwsSender, TheKeptObjectIsReusedUntilItOutlivesTheTimeout) {
  FakeClock clock;
  // Installed before the connect, because the kept object is stamped then and its age is measured
  // by this clock.
  session_.impl->SetClockForTesting(&clock);
  ConnectEmpty({{"ProxyProtocol", Long(2)}, {"SocksProxyServer", Text("proxy.example.com")},
                {"SocksProxyPort", Long(3128)}, {"SocksProxyUser", Text("pu")}, {"SocksProxyPassword", Text("pp")}});
  for (int i = 0; i < 3; ++i) Answer(FindFolderAnswer({}));
  clock.Advance(60'000);  // exactly Timeout: still kept
  ASSERT_TRUE(Post("<a/>", 0)) << Description();
  // The stamp dates from the object's making and reuse does not renew it: the first post went out
  // at 60 s, only a second ago, yet at 61 s the object is replaced. Hence the objects 1, 1, 2, 2
  // for the connect and the three posts.
  clock.Advance(1'000);   // one second more than Timeout after the stamp
  ASSERT_TRUE(Post("<b/>", 0)) << Description();
  ASSERT_TRUE(Post("<c/>", 0)) << Description();
  ASSERT_EQ(Script().requests.size(), 4u);
  std::vector<int> objects;
  for (const FakeRequest& r : Script().requests) objects.push_back(r.object);
  EXPECT_EQ(objects, (std::vector<int>{1, 1, 2, 2}));
  EXPECT_EQ(Script().requests[0].proxy, "proxy.example.com:3128");
  EXPECT_EQ(Script().requests[0].proxyUser, "pu");
  EXPECT_EQ(Script().requests[0].proxyPassword, "pp");
  EXPECT_EQ(Script().requests[2].proxy, "proxy.example.com:3128");
  // The clock is a local and ends before the fixture's session does, so the session must let go of
  // it here.
  session_.impl->SetClockForTesting(nullptr);
}

TEST_F(EwsSender, AStatusOutsideTwoHundredsFailsAndDropsTheObject) {
  ConnectEmpty();
  Answer(SoapFault(), 500, "Internal Server Error");
  EXPECT_FALSE(Post("<a/>", 0));
  EXPECT_EQ(session_.impl->m_ServerCode, "500");
  EXPECT_EQ(Description(), "500 Internal Server Error\r\n; " + SoapFault());
  EXPECT_FALSE(session_.impl->KeptRequest());
  EXPECT_NE(Conversation().find("Server Status: 500\r\n500 Internal Server Error\r\n; "), std::string::npos);
  Answer(FindFolderAnswer({}));
  EXPECT_TRUE(Post("<b/>", 0));
  EXPECT_EQ(Script().requests.back().object, 2);
}

TEST_F(EwsSender, ObjectFailuresUseTheirDescriptionsOrTheFixedText) {
  ConnectEmpty();
  // Descriptions are appended, so the text is emptied first to let the comparison below cover the
  // whole of it.
  session_.host->Put("LastErrorDescription", Text(""));
  FakeAnswer timedOut;
  timedOut.waits = 3;
  timedOut.failingCall = "waitForResponse";
  timedOut.description = "The operation timed out (receive, 60000 ms).";
  Answer(timedOut);
  FakeAnswer silent;
  silent.failingCall = "send";
  Answer(silent);
  EXPECT_FALSE(Post("<a/>", 0));
  // No HTTP status came back; 500 is also the code for a failure of the object itself.
  EXPECT_EQ(session_.impl->m_ServerCode, "500");
  EXPECT_FALSE(session_.impl->KeptRequest());
  EXPECT_FALSE(Post("<b/>", 0));
  // Both failures stay, one after the other.
  EXPECT_EQ(Description(), "The operation timed out (receive, 60000 ms).500 Unknown exception (server no response).");
  EXPECT_EQ(Script().requests[1].object, 1);
  EXPECT_EQ(Script().requests[2].object, 2);
}

TEST_F(EwsSender, ATimeoutReachesTheHostAsServerErrorWithItsText) {
  FakeAnswer timedOut;
  timedOut.waits = 2;
  timedOut.failingCall = "waitForResponse";
  timedOut.description = "The operation timed out";
  Answer(timedOut);
  EXPECT_EQ(Connect(), DISP_E_EXCEPTION);
  EXPECT_EQ(session_.host->description, "The operation timed out");
  EXPECT_EQ(session_.host->source, "QuillpostObj.MailClient.1");
  EXPECT_EQ(session_.host->Get("Connected"), "FALSE");
}

TEST_F(EwsSender, CancelFromOnIdleEndsWithCancelledAndKeepsTheObject) {
  ConnectEmpty();
  EventSink sink;
  ASSERT_TRUE(sink.Advise(session_.client.get()));
  // The cancel is armed up front, so the OnIdle before the first wait already takes it. That is
  // why one event is recorded and no wait is made, though the answer would need five.
  sink.cancelWith["OnIdle"] = VARIANT_TRUE;
  session_.host->Put("LastErrorDescription", Text("before"));
  AnswerSlowly(FindFolderAnswer({}), 5);
  EXPECT_EQ(session_.host->Call("RefreshFolders"), DISP_E_EXCEPTION);
  // The Win32 error 1223 (ERROR_CANCELLED) as an HRESULT: the low word 0x4C7 is 1223, the number
  // the description also gives.
  EXPECT_EQ(session_.host->scode, static_cast<HRESULT>(0x800704C7u));
  EXPECT_NE(session_.host->description.find("NativeErrorCode: 1223"), std::string::npos) << session_.host->description;
  EXPECT_EQ(sink.Names(), (std::vector<std::string>{"OnIdle"}));
  // Unlike a bad status or a failed call, a cancel leaves the object in place for the next
  // request.
  EXPECT_TRUE(session_.impl->KeptRequest());
  EXPECT_EQ(Script().waitCalls, 0);
  sink.Unadvise();
}

TEST_F(EwsSender, UploadProgressMovesByItsStepAndStopsShortOfTheTotal) {
  ConnectEmpty();
  EventSink sink;
  ASSERT_TRUE(sink.Advise(session_.client.get()));
  AnswerSlowly("", 11);
  ASSERT_TRUE(Post(std::string(10000, 'x'), qp::exchange::kHttpUpload)) << Description();
  std::vector<std::string> expected;
  expected.push_back("I4:0 I4:10000");
  // One step of 1024 per wait: nine reach 9216, and a tenth would make 10240, past the total of
  // 10000. The last two of the 11 waits therefore bring OnIdle but no progress.
  for (int sent = 1024; sent <= 9216; sent += 1024) expected.push_back("I4:" + std::to_string(sent) + " I4:10000");
  EXPECT_EQ(Args(sink, "OnSendingDataStream"), expected);
  EXPECT_EQ(Args(sink, "OnIdle").size(), 12u);
  EXPECT_NE(Conversation().find("[DATA Steam 10000] Sent\r\n"), std::string::npos);
  sink.Unadvise();
}

TEST_F(EwsSender, DownloadProgressStepsAreHeldToTheirCeiling) {
  ConnectEmpty();
  frame::ComPtr<IMailInfo> info;
  ASSERT_EQ(CoCreateInstance(CLSID_MailInfo, nullptr, CLSCTX_ALL, IID_IMailInfo, info.put_void()), S_OK);
  // The total in the events comes from this size and not from the answer, which is the 7 bytes of
  // "message". The transcript line counts the bytes really received.
  info->put_Size(100'000'000);
  EventSink sink;
  ASSERT_TRUE(sink.Advise(session_.client.get()));
  AnswerSlowly("message", 2);
  ASSERT_TRUE(Post("<get/>", qp::exchange::kHttpDownload, info.get()));
  EXPECT_EQ(Args(sink, "OnReceivingDataStream"),
            (std::vector<std::string>{"I4:0 I4:100000000", "I4:409600 I4:100000000", "I4:819200 I4:100000000"}));
  EXPECT_NE(Conversation().find("[DATA Steam 7] Received\r\n"), std::string::npos);
  sink.Unadvise();
}

TEST_F(EwsSender, OnAnotherThreadTheWaitFiresNothing) {
  ConnectEmpty();
  EventSink sink;
  ASSERT_TRUE(sink.Advise(session_.client.get()));
  AnswerSlowly("", 3);
  bool ok = false;
  // The same upload on the test's own thread would report progress and OnIdle. Both ok and the
  // sink's events are read only after the join.
  std::thread worker([&] { ok = Post(std::string(5000, 'x'), qp::exchange::kHttpUpload); });
  worker.join();
  EXPECT_TRUE(ok);
  EXPECT_TRUE(sink.events.empty());
  sink.Unadvise();
}

TEST_F(EwsSender, NoRequestObjectIsAServerErrorInTheTranscript) {
  // Set before the connect, since that is where the object is made; no request may then be
  // recorded.
  Script().failMaking = true;
  EXPECT_EQ(Connect(), DISP_E_EXCEPTION);
  const std::string text =
      "Failed to create XML HTTP Object, please make sure you install MSXML 3.0 on your machine.\r\n";
  EXPECT_EQ(Description(), text);
  EXPECT_NE(Conversation().find(text), std::string::npos);
  EXPECT_TRUE(Script().requests.empty());
}

}  // namespace
}  // namespace qp::test
