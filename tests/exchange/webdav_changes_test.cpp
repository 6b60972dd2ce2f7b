// The WebDAV message changes through the client as a host calls it: the
// exact PUT, COPY, MOVE, DELETE and PROPPATCH requests, the names new
// items get in their target folder, the MailInfo changed only on success,
// 2xx answers that still report a failure, and hrefs on other servers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <regex>

#include "base/byte_variant.h"
#include "exchange/com_text.h"
#include "exchange/webdav_item_changes.h"
#include "platform/sys/time.h"
#include "tests/client/support/event_sink.h"
#include "tests/exchange/support/webdav_client_fixture.h"

namespace qp::test {
namespace {

// These are paths on the server, which is the form the recorded requests are compared in. Url()
// makes the full href from them wherever the client needs one, as in UIDL, UID and the Destination
// field.
constexpr char kOnePath[] = "/exchange/alice/Inbox/one.EML";
constexpr char kWorkPath[] = "/exchange/alice/Work/";
// 2024-01-15 09:30:12.345 UTC, read as local time in a UTC process.
constexpr int64_t kClock = 1705311012345;
// The digits are a leading 0, the date 2024 01 15, the time 09 30 12 and the milliseconds 345.
// They agree with kClock only while the process runs in UTC, so each user of Name() has to fix the
// zone as well as the clock.
constexpr char kStamp[] = "020240115093012345";

// The counter is padded to three digits behind the stamp, so Name(7) is
// "020240115093012345007.EML". With the clock held still, the counter is the only part that
// differs between two names.
std::string Name(int counter) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%03d", counter);
  return std::string(kStamp) + digits + ".EML";
}

// Every PROPPATCH of these tests goes to the one message, so only the reply varies.
HttpExchange Proppatch(HttpReply reply) { return Exchange("PROPPATCH", kOnePath, std::move(reply)); }

// Builds a multistatus whose status sits inside the propstat, next to the property it speaks for.
// The caller passes a whole status line such as "HTTP/1.1 403 Forbidden", which lets a 207 answer
// carry a refusal of the single property.
std::string ReadAnswer(const std::string& status) {
  return "<?xml version=\"1.0\"?><a:multistatus xmlns:a=\"DAV:\" xmlns:d=\"urn:schemas:httpmail:\"><a:response>"
         "<a:href>x</a:href><a:propstat><a:status>" +
         status + "</a:status><a:prop><d:read/></a:prop></a:propstat></a:response></a:multistatus>";
}

class WebDavChanges : public WebDavClientTest {
 protected:
  // The zone and the clock are set before the base fixture starts, so nothing it sets up sees
  // another time. tzset() makes the C library take up the changed TZ.
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    sys::SetClockForTesting(kClock);
    WebDavClientTest::SetUp();
  }
  // The COM objects are released before the base fixture is torn down. The clock and TZ belong to
  // the whole process, so both are put back or later tests would run with them.
  void TearDown() override {
    info_.Reset();
    folder_.Reset();
    WebDavClientTest::TearDown();
    sys::SetClockForTesting(-1);
    unsetenv("TZ");
    tzset();
  }
  // Connected over a mailbox without folders; the script continues.
  void ConnectWith(std::vector<HttpExchange> more) {
    // Connect sends a SEARCH for the folders before anything else, so its answer has to lead the
    // script. The empty listing ends the walk there, which makes that SEARCH request 0 and the
    // test's own first request number 1.
    more.insert(more.begin(), Search(FolderAnswer({})));
    Serve(std::move(more));
    // A failed ASSERT leaves only this helper, not the test that called it, so the test would run
    // on with info_ and folder_ still null.
    ASSERT_EQ(Connect(), S_OK) << Description();
    ASSERT_EQ(CoCreateInstance(CLSID_MailInfo, nullptr, CLSCTX_ALL, IID_IMailInfo, info_.put_void()), S_OK);
    // The client addresses a message by the href in UIDL and a folder by the href in UID. No
    // listing is needed, so both objects are made by hand.
    info_->put_UIDL(exchange::Bstr(Url(kOnePath)).get());
    ASSERT_EQ(CoCreateInstance(CLSID_Imap4Folder, nullptr, CLSCTX_ALL, IID_IImap4Folder, folder_.put_void()), S_OK);
    folder_->put_UID(exchange::Bstr(Url(kWorkPath)).get());
  }
  // Reads the property as a script would and gets it as text, which is why the tests compare with
  // "TRUE" and "FALSE".
  std::string Info(const char* name) { return ScriptHost(info_.get()).Get(name); }
  std::string Conversation() { return session_.host->Get("Conversation"); }
  // Sends the message as an array of bytes rather than as a string, so no character conversion can
  // touch it on the way to the client.
  HRESULT Append(const char* method, const std::string& message) {
    VARIANT arg;
    VariantInit(&arg);
    BytesToVariant(message.data(), static_cast<LONG>(message.size()), &arg);
    std::vector<VARIANT> args = {Object(folder_.get()), arg};
    // AppendEx takes two more arguments, the flags and the date. The name is wrapped in a
    // std::string because comparing two char pointers would compare addresses, not text.
    if (std::string(method) == "AppendEx") args.insert(args.end(), {Text("\\Seen"), Long(0)});
    return session_.host->Call(method, args);  // which clears the arguments
  }
  // The request as the server saw it, less the fields every one carries.
  static void ExpectRequest(const RecordedRequest& r, const char* method, const std::string& path,
                            const char* contentType, const std::string& destination) {
    EXPECT_EQ(r.method, method);
    EXPECT_EQ(r.path, path);
    // The whole list of values is compared, so a field sent twice fails just as a wrong value
    // does.
    EXPECT_EQ(FieldValues(r, "Content-Type"), (std::vector<std::string>{contentType}));
    EXPECT_EQ(FieldValues(r, "Translate"), (std::vector<std::string>{"f"}));
    // An empty destination means that the field must be absent, not that it is sent with an empty
    // value.
    EXPECT_EQ(FieldValues(r, "Destination"),
              destination.empty() ? std::vector<std::string>{} : std::vector<std::string>{destination});
    // Neither field may be sent, which leaves both choices to the defaults of the protocol.
    EXPECT_TRUE(FieldValues(r, "Overwrite").empty());
    EXPECT_TRUE(FieldValues(r, "Depth").empty());
  }
  // Both stay null until ConnectWith has made them, so Info() and Append() may be called only
  // after it.
  frame::ComPtr<IMailInfo> info_;
  frame::ComPtr<IImap4Folder> folder_;
};

// This test needs no client or server and so does not use the fixture. It therefore fixes the zone
// and the clock itself and undoes both at the end.
TEST(WebDavItemNames, TheCounterRunsFromZeroTo90) {
  setenv("TZ", "UTC", 1);
  tzset();
  sys::SetClockForTesting(kClock);
  exchange::WebDavItemNames names;
  names.counter = 7;
  EXPECT_EQ(names.Next(), Name(7));
  EXPECT_EQ(names.counter, 8);
  // 90 is still handed out and only then does the counter return to 0, so a cycle has 91 names.
  // Under an unchanged clock the next name after Name(90) is Name(0) again.
  names.counter = 90;
  EXPECT_EQ(names.Next(), Name(90));
  EXPECT_EQ(names.counter, 0);
  EXPECT_EQ(names.Next(), Name(0));
  sys::SetClockForTesting(-1);
  unsetenv("TZ");
  tzset();
}

TEST_F(WebDavChanges, AppendPutsTheBytesUnderANewNameAndReportsTheUploadOnce) {
  // The byte 0xff is not valid UTF-8 and the "\n" after it has no "\r". Both must reach the server
  // unchanged, so any re-encoding or line-end repair would show in the body. The message is 28
  // bytes long.
  const std::string message = "Subject: Hi\r\n\r\nBody \xff\nline\r\n";
  ConnectWith({Exchange("PUT", std::string(kWorkPath) + Name(0), Answer(201, "Created")),
               Exchange("PUT", std::string(kWorkPath) + Name(1), Answer(201, "Created"))});
  // The sink is attached after Connect, so it records the events of the upload and not those of
  // the folder walk.
  EventSink sink;
  ASSERT_TRUE(sink.Advise(session_.client.get()));
  ASSERT_EQ(Append("Append", message), S_OK) << Description();
  RecordedRequest r = Requests().back();
  ExpectRequest(r, "PUT", std::string(kWorkPath) + Name(0), "message/rfc822", "");
  EXPECT_EQ(r.body, message);
  std::string conversation = Conversation();
  // The log states the size, here "[DATA Steam 28] Sent", in place of the content. The spelling
  // "Steam" is part of the expected text. The next check makes sure that none of the message body
  // is logged.
  EXPECT_NE(conversation.find("[DATA Steam " + std::to_string(message.size()) + "] Sent\r\n"), std::string::npos);
  EXPECT_EQ(conversation.find("Body"), std::string::npos);
  // The sender's progress over the request, then the completed upload once.
  std::vector<std::string> sent;
  for (const RecordedEvent& e : sink.events)
    if (e.name == "OnSendingDataStream") sent.push_back(e.args[e.args.size() - 2] + " " + e.args.back());
  // The last two arguments of the event are the bytes sent and the total, each recorded with its
  // type. A 28-byte message starts at "I4:0 I4:28" and ends at "I4:28 I4:28".
  std::string whole = "I4:" + std::to_string(message.size());
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.front(), "I4:0 " + whole);
  EXPECT_EQ(sent.back(), whole + " " + whole);
  // The final pair must not be reported a second time when the request completes, so exactly one
  // is allowed.
  EXPECT_EQ(std::count(sent.begin(), sent.end(), whole + " " + whole), 1);
  sink.Unadvise();

  // A folder href without its final "/" names the same folder; the flags
  // and the date of AppendEx play no part.
  folder_->put_UID(exchange::Bstr(Url("/exchange/alice/Work")).get());
  ASSERT_EQ(Append("AppendEx", message), S_OK) << Description();
  EXPECT_EQ(Requests().back().path, std::string(kWorkPath) + Name(1));
}

TEST_F(WebDavChanges, CopyAndMoveSendTheNewItemUrlAsDestination) {
  ConnectWith({Exchange("COPY", kOnePath, Answer(201, "Created")),
               Exchange("COPY", kOnePath, Answer(404, "Not Found")),
               Exchange("MOVE", kOnePath, Answer(412, "Precondition Failed")),
               Exchange("MOVE", kOnePath, Answer(201, "Created"))});
  ASSERT_EQ(session_.host->Call("Copy", {Object(info_.get()), Object(folder_.get())}), S_OK) << Description();
  // The request line carries the path of the message, while Destination carries the full URL of
  // the new item in the target folder.
  ExpectRequest(Requests().back(), "COPY", kOnePath, "text/xml", Url(kWorkPath) + Name(0));
  EXPECT_TRUE(Requests().back().body.empty());
  EXPECT_EQ(Info("Deleted"), "FALSE");

  // A failed request still uses up its name.
  EXPECT_EQ(session_.client->Copy(info_.get(), folder_.get()), DISP_E_EXCEPTION);
  EXPECT_EQ(Description(), "404 Not Found\r\n");
  // The calls alternate between the script host and the interface itself, so both ways into the
  // client are covered for success and failure.
  EXPECT_EQ(session_.host->Call("Move", {Object(info_.get()), Object(folder_.get())}), DISP_E_EXCEPTION);
  EXPECT_EQ(Description(), "412 Precondition Failed\r\n");
  EXPECT_EQ(Info("Deleted"), "FALSE");

  ASSERT_EQ(session_.client->Move(info_.get(), folder_.get()), S_OK) << Description();
  // The two copies used names 0 and 1 and the refused move used 2, so this move gets Name(3).
  ExpectRequest(Requests().back(), "MOVE", kOnePath, "text/xml", Url(kWorkPath) + Name(3));
  // Only a move that succeeded marks the message as deleted. The copy and the move answered with
  // 412 both left it FALSE.
  EXPECT_EQ(Info("Deleted"), "TRUE");
}

TEST_F(WebDavChanges, DeleteSendsDeleteToTheHrefAndLeavesTheMailInfo) {
  ConnectWith({Exchange("DELETE", kOnePath, Answer(204, "No Content")),
               Exchange("DELETE", kOnePath, Answer(404, "Not Found"))});
  ASSERT_EQ(session_.host->Call("Delete", {Object(info_.get())}), S_OK) << Description();
  ExpectRequest(Requests().back(), "DELETE", kOnePath, "text/xml", "");
  EXPECT_TRUE(Requests().back().body.empty());
  // Unlike Move, a successful Delete does not set Deleted, so a host cannot read the outcome from
  // the MailInfo.
  EXPECT_EQ(Info("Deleted"), "FALSE");
  EXPECT_EQ(session_.client->Delete(info_.get()), DISP_E_EXCEPTION);
  EXPECT_EQ(Description(), "404 Not Found\r\n");
}

TEST_F(WebDavChanges, MarkAsReadSetsTheReadPropertyAndTheMailInfoOnSuccess) {
  // The body is compared byte for byte, including the space before the first ">". The "%s" is a
  // marker for update() and not a printf format.
  const std::string kUpdate =
      "<?xml version=\"1.0\"?><d:propertyupdate xmlns:d=\"DAV:\" xmlns:m=\"urn:schemas:httpmail:\" >"
      "<d:set><d:prop><m:read>%s</m:read></d:prop></d:set></d:propertyupdate>";
  // Works on a copy of the template and replaces the two characters of "%s" with "1" or "0".
  auto update = [&](const char* value) {
    std::string body = kUpdate;
    return body.replace(body.find("%s"), 2, value);
  };
  ConnectWith({Proppatch(Answer(207, "Multi-Status", ReadAnswer("HTTP/1.1 200 OK"))),
               Proppatch(Answer(207, "Multi-Status", ReadAnswer("HTTP/1.1 200 OK"))),
               Proppatch(Answer(200, "OK")), Proppatch(Answer(403, "Forbidden"))});
  ASSERT_EQ(session_.host->Call("MarkAsRead", {Object(info_.get()), Bool(VARIANT_TRUE)}), S_OK) << Description();
  ExpectRequest(Requests().back(), "PROPPATCH", kOnePath, "text/xml", "");
  EXPECT_EQ(Requests().back().body, update("1"));
  EXPECT_EQ(Info("Read"), "TRUE");
  // Only VARIANT_TRUE reads as true.
  ASSERT_EQ(session_.client->MarkAsRead(info_.get(), 1), S_OK) << Description();
  // The call passed 1, whereas VARIANT_TRUE is -1, so the message is marked unread: "0" goes out
  // and Read falls back to FALSE.
  EXPECT_EQ(Requests().back().body, update("0"));
  EXPECT_EQ(Info("Read"), "FALSE");
  // An empty answer is a plain success.
  ASSERT_EQ(session_.client->MarkAsRead(info_.get(), VARIANT_TRUE), S_OK) << Description();
  EXPECT_EQ(Info("Read"), "TRUE");
  EXPECT_EQ(session_.client->MarkAsRead(info_.get(), VARIANT_FALSE), DISP_E_EXCEPTION);
  EXPECT_EQ(Description(), "403 Forbidden\r\n");
  // The refused call asked for FALSE, so Read still being TRUE shows that the MailInfo is not
  // touched before the answer is known.
  EXPECT_EQ(Info("Read"), "TRUE");
}

TEST_F(WebDavChanges, ATwoHundredAnswerThatReportsAFailureIsNoSuccess) {
  // Here the status belongs to the response itself and there is no propstat, the second place
  // where a 207 can report a failure.
  std::string locked = "<?xml version=\"1.0\"?><a:multistatus xmlns:a=\"DAV:\"><a:response><a:href>x</a:href>"
                       "<a:status>HTTP/1.1 423 Locked</a:status></a:response></a:multistatus>";
  // Each case pairs a 2xx reply with the description it must leave. When the multistatus names a
  // status, that one is reported and not the outer "207 Multi-Status"; when the body cannot be
  // read as the expected multistatus, the parser's message is.
  struct Case {
    const char* name;
    HttpReply reply;
    std::string description;
  } cases[] = {
      {"property refused", Answer(207, "Multi-Status", ReadAnswer("HTTP/1.1 403 Forbidden")), "403 Forbidden\r\n"},
      {"resource locked", Answer(207, "Multi-Status", locked), "423 Locked\r\n"},
      {"an HTML page", Answer(200, "OK", "<html><body>Outlook Web Access</body></html>"), "Invalid XML Parser error."},
      {"other prefixes",
       Answer(207, "Multi-Status", "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\"></D:multistatus>"),
       "Invalid XML Parser error."},
  };
  // The script is built in the order of the calls below: four PROPPATCH requests, then two DELETE
  // requests.
  std::vector<HttpExchange> script;
  for (const Case& c : cases) script.push_back(Proppatch(c.reply));
  script.push_back(Exchange("DELETE", kOnePath, Answer(207, "Multi-Status", locked)));
  // Where no multistatus is the answer, a page of the server is no harm.
  script.push_back(Exchange("DELETE", kOnePath, Answer(200, "OK", "<html><body>Deleted</body></html>")));
  ConnectWith(script);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(session_.client->MarkAsRead(info_.get(), VARIANT_TRUE), DISP_E_EXCEPTION);
    EXPECT_EQ(Description(), c.description);
    // The MailInfo is shared by all cases and starts as FALSE, so one wrongly accepted answer
    // would also show in the cases after it.
    EXPECT_EQ(Info("Read"), "FALSE");
  }
  EXPECT_EQ(session_.client->Delete(info_.get()), DISP_E_EXCEPTION);
  EXPECT_EQ(Description(), "423 Locked\r\n");
  EXPECT_EQ(session_.client->Delete(info_.get()), S_OK) << Description();
}

TEST_F(WebDavChanges, HrefsOnAnotherServerAreNeverRequested) {
  ConnectWith({});
  // Only the target folder is foreign at this point and the message is still on the own server, so
  // Copy must check the destination as well as the source.
  folder_->put_UID(exchange::Bstr("http://evil.example/exchange/alice/Work/").get());
  EXPECT_EQ(session_.client->Copy(info_.get(), folder_.get()), DISP_E_EXCEPTION);
  EXPECT_EQ(Append("Append", "Subject: x\r\n\r\n"), DISP_E_EXCEPTION);
  // Now the message itself is foreign, which covers the two calls that take no folder.
  info_->put_UIDL(exchange::Bstr("http://evil.example/exchange/alice/Inbox/one.EML").get());
  EXPECT_EQ(session_.client->Delete(info_.get()), DISP_E_EXCEPTION);
  EXPECT_EQ(session_.client->MarkAsRead(info_.get(), VARIANT_TRUE), DISP_E_EXCEPTION);
  EXPECT_EQ(Info("Read"), "FALSE");
  // The one request is the SEARCH of Connect, so all four calls failed before anything was sent.
  EXPECT_EQ(Requests().size(), 1u);
}

}  // namespace
}  // namespace qp::test
