// Retrieval over WebDAV through the client as a host calls it: a whole
// message is the GET answer byte for byte (recorded by size), a header
// block the stored transport headers or the block composed from the
// message's properties, FetchMails one message after the other, and
// SelectFolder naming the folder of the next listing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "exchange/com_text.h"
#include "exchange/webdav_retrieve.h"
#include "tests/client/support/event_sink.h"
#include "tests/exchange/support/webdav_client_fixture.h"

namespace qp::test {
namespace {

// Drives message retrieval through a connected client and checks both sides: the requests a
// scripted server recorded and the results the host received. A test hands ConnectWith its
// exchanges in the order the client will send them; that helper puts the folder listing for
// Connect in front, connects and fills info_, the mail info that names the message in the later
// calls. Connect therefore accounts for one request in each count the tests compare. What reached
// the transcript is read separately, since message and header answers are recorded differently
// from listings.
constexpr char kOnePath[] = "/exchange/alice/Inbox/one.EML";
// Only reported by the server, never requested.
constexpr char kInboxHref[] = "http://mail.example.com/exchange/alice/Inbox/";
// Bytes a text conversion would change: CR LF and a lone LF, 8-bit bytes.
const std::string kMessage =
    "From: Ann <ann@example.com>\r\nSubject: Hello\r\n\r\nLine one\nLine \xe4\xff two\r\n.\r\n";

// The answer Exchange writes to the header PROPFIND: "d:" the property
// tags, "e:" httpmail.
std::string HeaderAnswer(const std::string& props) {
  // The props text goes in unescaped, so callers write &lt; and &gt; for angle brackets. The
  // request binds p: and m: to the namespaces that d: and e: stand for here, so the client has to
  // find the properties under the answer's prefixes, not its own.
  return "<?xml version=\"1.0\"?><a:multistatus xmlns:a=\"DAV:\" "
         "xmlns:d=\"http://schemas.microsoft.com/mapi/proptag/\" xmlns:e=\"urn:schemas:httpmail:\">"
         "<a:response><a:href>x</a:href><a:propstat><a:status>HTTP/1.1 200 OK</a:status><a:prop>" +
         props + "</a:prop></a:propstat></a:response></a:multistatus>";
}

// The path is fixed to the one message that info_ names, so a header request for another message
// would not match this exchange.
HttpExchange Propfind(const std::string& answer) {
  return Exchange("PROPFIND", kOnePath, Answer(207, "Multi-Status", answer, {{"Content-Type", "text/xml"}}));
}

// Fixes the time zone for the composed Date lines and keeps the mail info that the retrieval calls
// take as their argument.
class WebDavRetrieve : public WebDavClientTest {
 protected:
  // The C library takes up a changed TZ only with tzset. Berlin is an hour ahead of UTC in winter
  // and two in summer, so a missing conversion shows in the expected text.
  void SetUp() override {
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    WebDavClientTest::SetUp();
  }
  // Left to the fixture's destructor, info_ would be released only after the base class had torn
  // down. The zone is process-wide and is cleared so that it does not carry over into other tests.
  void TearDown() override {
    info_.Reset();
    WebDavClientTest::TearDown();
    unsetenv("TZ");
    tzset();
  }
  // Connected over a mailbox with an Inbox; the script continues.
  void ConnectWith(std::vector<HttpExchange> more) {
    std::string inbox = "http://127.0.0.1/exchange/alice/Inbox/";
    // Connect sends its listing before anything else, so this exchange has to stand ahead of the
    // test's own.
    more.insert(more.begin(), Search(FolderAnswer({{"Inbox", inbox, "0", ""}})));
    Serve(std::move(more));
    // The ASSERT macros return from the function they stand in, which is why this helper returns
    // void and hands nothing back.
    ASSERT_EQ(Connect(), S_OK) << Description();
    ASSERT_EQ(CoCreateInstance(CLSID_MailInfo, nullptr, CLSCTX_ALL, IID_IMailInfo, info_.put_void()), S_OK);
    info_->put_UIDL(exchange::Bstr(Url(kOnePath)).get());
    // Far from the real length of kMessage, so a test can tell whether retrieval replaced the
    // listed size. It also makes a progress step a round number: 1400000 / 20 = 70000.
    info_->put_Size(1400000);
  }
  std::string Conversation() { return session_.host->Get("Conversation"); }
  // GetMailHeader's bytes as text.
  std::string HeaderBlock(HRESULT* hr) {
    // Anything but a byte array comes back as an empty string, so a caller tells a failure from an
    // empty block by *hr alone.
    Var bytes;
    *hr = session_.host->Call("GetMailHeader", {Object(info_.get())}, &bytes.v);
    return V_VT(&bytes.v) == (VT_ARRAY | VT_UI1) ? ByteArrayText(bytes.v) : "";
  }
  // A failed call or a wrong variant type yields a text that differs from the messages compared
  // here, so the caller's comparison fails with a readable value.
  static std::string Content(IDispatch* mail) {
    Var content;
    if (ScriptHost(mail).Call("Content", {}, &content.v) != S_OK || V_VT(&content.v) != (VT_ARRAY | VT_UI1))
      return "no content";
    return ByteArrayText(content.v);
  }
  frame::ComPtr<IMailInfo> info_;
};

// Fetches the same message twice, first late-bound with an event sink attached, then early-bound
// without it; the script therefore holds two GETs.
TEST_F(WebDavRetrieve, AWholeMessageIsTheGetAnswerByteForByteRecordedBySize) {
  HttpExchange get = Exchange("GET", kOnePath, Answer(200, "OK", kMessage, {{"Content-Type", "message/rfc822"}}));
  get.reply.delayMillis = 1500;  // the answer outlasts one wait: a progress step
  ConnectWith({get, Exchange("GET", kOnePath, Answer(200, "OK", kMessage))});
  EventSink sink;
  // The sink has to be attached before GetMail, since the progress events are raised during that
  // call.
  ASSERT_TRUE(sink.Advise(session_.client.get()));
  Var mail;
  ASSERT_EQ(session_.host->Call("GetMail", {Object(info_.get())}, &mail.v), S_OK) << Description();
  ASSERT_EQ(V_VT(&mail.v), VT_DISPATCH);
  EXPECT_EQ(Content(mail.v.pdispVal), kMessage);
  EXPECT_EQ(ScriptHost(mail.v.pdispVal).Get("Subject"), "Hello");
  // The listed 1400000 has given way to the number of bytes actually received.
  EXPECT_EQ(ScriptHost(info_.get()).Get("Size"), std::to_string(kMessage.size()));

  // Taken before the second GetMail, so this is the GET of the late-bound call: no body, hence no
  // Content-Type, but a Translate field.
  RecordedRequest r = Requests().back();
  EXPECT_TRUE(r.body.empty());
  EXPECT_TRUE(FieldValues(r, "Content-Type").empty());
  EXPECT_EQ(FieldValues(r, "Translate"), (std::vector<std::string>{"f"}));
  std::string conversation = Conversation();
  // The transcript notes how many bytes came, not the message text. The bracketed line is compared
  // letter for letter, so its spelling here must follow the client's output.
  EXPECT_EQ(conversation.find("Line one"), std::string::npos);
  EXPECT_NE(conversation.find("[DATA Steam " + std::to_string(kMessage.size()) + "] Received\r\n"),
            std::string::npos)
      << conversation;
  // Progress against the listed size, in steps of a twentieth of it.
  std::vector<std::string> received;
  // The last two arguments of the event are the bytes so far and the total; the ones before them
  // are ignored.
  for (const RecordedEvent& e : sink.events)
    if (e.name == "OnReceivingDataStream") received.push_back(e.args[e.args.size() - 2] + " " + e.args.back());
  // Guards the two indexed reads below. The slow answer yields a start at 0 and then a step at
  // 70000, although the message itself is much shorter than that.
  ASSERT_GE(received.size(), 2u);
  EXPECT_EQ(received[0], "I4:0 I4:1400000");
  EXPECT_EQ(received[1], "I4:70000 I4:1400000");
  sink.Unadvise();

  // The early-bound call gives the same bytes.
  frame::ComPtr<IMail> early;
  ASSERT_EQ(session_.client->GetMail(info_.get(), early.put()), S_OK) << Description();
  EXPECT_EQ(Content(early.get()), kMessage);
}

// When the server has stored transport headers, they are returned as they are and the other
// properties are ignored: the subject "Other" in the first answer must not show up.
TEST_F(WebDavRetrieve, StoredTransportHeadersAreTheHeaderBlockAlone) {
  // The folded line checks that the tab after a line end survives. In the second answer the CR is
  // a character reference, which XML parsing keeps, so that text already has CR LF and must not
  // end up with a doubled CR.
  std::string stored = "Received: from a by b\r\n\tfolded\r\nSubject: Stored\r\nX-Quill: 1\r\n";
  // The XML reader gives raw line ends as LF; the block keeps CR LF.
  ConnectWith({Propfind(HeaderAnswer("<d:x007d001e>" + stored + "</d:x007d001e><e:subject>Other</e:subject>")),
               Propfind(HeaderAnswer("<d:x007d001e>Subject: A&#13;\nX: 1&#13;\n</d:x007d001e>")),
               Search(Multistatus(Response(kInboxHref, "<a:visiblecount>1</a:visiblecount>")))});
  // Starts as a failure, so S_OK afterwards can only come from the call.
  HRESULT hr = E_FAIL;
  EXPECT_EQ(HeaderBlock(&hr), stored);
  ASSERT_EQ(hr, S_OK) << Description();
  RecordedRequest r = Requests().back();
  EXPECT_EQ(HeaderBlock(&hr), "Subject: A\r\nX: 1\r\n");
  ASSERT_EQ(hr, S_OK) << Description();
  // The literal pins the text on the wire; the comparison with HeaderPropfindBody after it ties
  // the function to the same text. A change to the property list has to be made in both places.
  EXPECT_EQ(r.body,
            "<?xml version=\"1.0\"?><a:propfind xmlns:a=\"DAV:\" xmlns:h=\"urn:schemas:mailheader:\" "
            "xmlns:m=\"urn:schemas:httpmail:\" xmlns:p=\"http://schemas.microsoft.com/mapi/proptag/\">"
            "<a:prop><p:x007d001e/></a:prop><a:prop><p:x0040001e/></a:prop><a:prop><p:x1035001f/></a:prop>"
            "<a:prop><m:from/></a:prop><a:prop><m:to/></a:prop><a:prop><m:cc/></a:prop><a:prop><m:subject/>"
            "</a:prop><a:prop><m:priority/></a:prop><a:prop><m:importance/></a:prop><a:prop>"
            "<m:content-media-type/></a:prop><a:prop><m:date/></a:prop><a:prop><m:hasattachment/></a:prop>"
            "<a:prop><m:thread-topic/></a:prop></a:propfind>");
  EXPECT_EQ(r.body, exchange::HeaderPropfindBody());
  EXPECT_EQ(FieldValues(r, "Content-Type"), (std::vector<std::string>{"text/xml"}));
  EXPECT_TRUE(FieldValues(r, "Depth").empty());
  // The header answer is recorded by size; the next request's answer whole.
  EXPECT_EQ(Conversation().find("X-Quill"), std::string::npos);
  // Sends a further request after the header calls, to show that recording by size ended with them
  // and did not stick to the session.
  LONG count = 0;
  ASSERT_EQ(session_.client->GetMailCount(&count), S_OK) << Description();
  EXPECT_NE(Conversation().find("<a:visiblecount>1</a:visiblecount>"), std::string::npos);
}

// An empty x007d001e counts as no stored headers, so the block is built from the single
// properties, with the message id trimmed of its blanks.
TEST_F(WebDavRetrieve, WithoutTransportHeadersTheBlockIsComposedFromTheProperties) {
  // The recipients cover three forms: Bob keeps name and address, Carl's quoted name equals his
  // address apart from case and is dropped, and Dave's bare address gets an empty quoted name.
  // Both the comma and the semicolon separate recipients; the output uses a comma and a folded
  // line. Non-ASCII text becomes a base64 encoded word, 09:30:12 UTC becomes 10:30:12 +0100, and
  // an attachment flag of 1 selects Multiple/Mixed.
  std::string props =
      "<d:x007d001e></d:x007d001e><d:x1035001f> &lt;m1@example.com&gt; </d:x1035001f>"
      "<e:from>\"Ann Smith\" &lt;ann@example.com&gt;</e:from>"
      "<e:to>\"Bob\" &lt;bob@example.com&gt;, \"carl@example.com\" &lt;Carl@example.com&gt;; dave@example.com"
      "</e:to>"
      "<e:cc>\"J\xc3\xbcrgen\" &lt;j@example.com&gt;</e:cc><e:subject>Caf\xc3\xa9 plans</e:subject>"
      "<e:date>2024-01-15T09:30:12.000Z</e:date><e:hasattachment>1</e:hasattachment>";
  ConnectWith({Propfind(HeaderAnswer(props))});
  HRESULT hr = E_FAIL;
  std::string block = HeaderBlock(&hr);
  ASSERT_EQ(hr, S_OK) << Description();
  EXPECT_EQ(block,
            "MIME-Version: 1.0\r\n"
            "Message-ID: <m1@example.com>\r\n"
            "From: \"Ann Smith\" <ann@example.com>\r\n"
            "To: \"Bob\" <bob@example.com>,\r\n\tCarl@example.com,\r\n\t\"\" <dave@example.com>\r\n"
            "Cc: \"=?utf-8?B?SsO8cmdlbg==?=\" <j@example.com>\r\n"
            "Subject: =?utf-8?B?Q2Fmw6kgcGxhbnM=?=\r\n"
            "Date: Mon, 15 Jan 2024 10:30:12 +0100\r\n"
            "Content-Type: Multiple/Mixed\r\n");
}

TEST_F(WebDavRetrieve, MissingPropertiesDropOnlyTheirLines) {
  // What remains when no property is usable: the Subject line stays, with an empty value, while
  // From, To and Date vanish altogether.
  const std::string kBare = "MIME-Version: 1.0\r\nSubject: \r\nContent-Type: Multiple/Alternative\r\n";
  // Blank text counts as missing, a date without seconds is dropped rather than completed, and a
  // zone at UTC is written as -0000. In summer 10:00 UTC becomes 12:00 +0200.
  struct Case {
    const char* name;
    const char* zone;
    std::string props, block;
  } cases[] = {
      {"none", "Europe/Berlin", "", kBare},
      {"blank texts", "Europe/Berlin", "<e:from> </e:from><e:to>\t</e:to><e:subject> </e:subject>", kBare},
      {"no attachment", "Europe/Berlin", "<e:hasattachment>0</e:hasattachment>", kBare},
      {"a date too short", "Europe/Berlin", "<e:date>2024-01-15T09:30</e:date>", kBare},
      {"a zone at UTC", "UTC", "<e:date>2024-01-15T09:30:12Z</e:date>",
       "MIME-Version: 1.0\r\nSubject: \r\nDate: Mon, 15 Jan 2024 09:30:12 -0000\r\n"
       "Content-Type: Multiple/Alternative\r\n"},
      // The offset is that of the message's own instant.
      {"summer time", "Europe/Berlin", "<e:date>2024-07-01T10:00:00Z</e:date>",
       "MIME-Version: 1.0\r\nSubject: \r\nDate: Mon, 1 Jul 2024 12:00:00 +0200\r\n"
       "Content-Type: Multiple/Alternative\r\n"},
  };
  // One connection serves all the cases, so the answers are queued in the order in which the loop
  // below asks for them.
  std::vector<HttpExchange> script;
  for (const Case& c : cases) script.push_back(Propfind(HeaderAnswer(c.props)));
  ConnectWith(script);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The zone changes after connecting and between calls, so the offset must be worked out for
    // each block and not kept from the first one.
    setenv("TZ", c.zone, 1);
    tzset();
    HRESULT hr = E_FAIL;
    EXPECT_EQ(HeaderBlock(&hr), c.block);
    EXPECT_EQ(hr, S_OK) << Description();
  }
}

TEST_F(WebDavRetrieve, FailuresCarryTheStatusOrTheParserText) {
  // The first two cases fail on the HTTP status, the others on the content of a 207. The HTML page
  // is well-formed XML, so it fails for lack of the expected nodes. D: is bound to the same
  // namespace as a: would be, yet is refused: the nodes are matched by their prefix.
  struct Case {
    const char* name;
    HttpExchange exchange;
    bool headerOnly;
    std::string description;
  } cases[] = {
      {"GET 404", Exchange("GET", kOnePath, Answer(404, "Not Found")), false, "404 Not Found\r\n"},
      {"PROPFIND 404", Exchange("PROPFIND", kOnePath, Answer(404, "Not Found")), true, "404 Not Found\r\n"},
      {"an HTML page", Propfind("<html><body>Outlook Web Access</body></html>"), true,
       "Invalid XML Parser error."},
      {"other prefixes", Propfind("<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\"><D:response/>"
                                  "</D:multistatus>"),
       true, "Invalid XML Parser error."},
      {"no response", Propfind(Multistatus("")), true, "Invalid XML Parser error."},
  };
  std::vector<HttpExchange> script;
  for (const Case& c : cases) script.push_back(c.exchange);
  // After the failed PROPFINDs an answer is recorded whole again.
  script.push_back(Search(Multistatus(Response(kInboxHref, "<a:visiblecount>7</a:visiblecount>"))));
  ConnectWith(script);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.headerOnly) {
      // Starts as success, so the failure has to be written by the call.
      HRESULT hr = S_OK;
      HeaderBlock(&hr);
      EXPECT_EQ(hr, DISP_E_EXCEPTION);
    } else {
      frame::ComPtr<IMail> mail;
      EXPECT_EQ(session_.client->GetMail(info_.get(), mail.put()), DISP_E_EXCEPTION);
      EXPECT_FALSE(mail);
    }
    EXPECT_EQ(Description(), c.description);
  }
  // The failed GET left the listed size alone.
  EXPECT_EQ(ScriptHost(info_.get()).Get("Size"), "1400000");
  LONG count = 0;
  ASSERT_EQ(session_.client->GetMailCount(&count), S_OK) << Description();
  EXPECT_NE(Conversation().find("<a:visiblecount>7</a:visiblecount>"), std::string::npos);

  // A message href on another server is never requested.
  info_->put_UIDL(exchange::Bstr("http://evil.example/exchange/alice/Inbox/one.EML").get());
  frame::ComPtr<IMail> mail;
  EXPECT_EQ(session_.client->GetMail(info_.get(), mail.put()), DISP_E_EXCEPTION);
  // One request for Connect, one for each case and one for GetMailCount: 1 + 5 + 1 = 7. The
  // message on the other host added none.
  EXPECT_EQ(Requests().size(), 1u + std::size(cases) + 1u);
}

TEST_F(WebDavRetrieve, FetchMailsGetsEveryListedMessageInTurn) {
  ConnectWith({Exchange("GET", kOnePath, Answer(200, "OK", kMessage)),
               Exchange("GET", "/exchange/alice/Inbox/two.EML", Answer(200, "OK", "Subject: Two\r\n\r\nx\r\n"))});
  // A current listing of two messages on this server (its hrefs name the port).
  client::SessionState& state = session_.impl->State();
  frame::ComPtr<IMailInfo> two;
  ASSERT_EQ(CoCreateInstance(CLSID_MailInfo, nullptr, CLSCTX_ALL, IID_IMailInfo, two.put_void()), S_OK);
  two->put_UIDL(exchange::Bstr(Url("/exchange/alice/Inbox/two.EML")).get());
  // Filling the list and marking it valid stands in for a listing request; the script holds only
  // the two GETs.
  state.mailList = {info_, two};
  state.mailListValid = true;
  Var mails;
  ASSERT_EQ(session_.host->Call("FetchMails", {Bool(VARIANT_FALSE)}, &mails.v), S_OK) << Description();
  ASSERT_EQ(V_VT(&mails.v), VT_ARRAY | VT_VARIANT);
  ASSERT_EQ(mails.v.parray->rgsabound[0].cElements, 2u);
  VARIANT* items = nullptr;
  // The pointer is good only while the array is locked, and the dispatch pointers in it still
  // belong to the array, so they are not released here.
  SafeArrayAccessData(mails.v.parray, reinterpret_cast<void**>(&items));
  EXPECT_EQ(Content(items[0].pdispVal), kMessage);
  EXPECT_EQ(ScriptHost(items[1].pdispVal).Get("Subject"), "Two");
  SafeArrayUnaccessData(mails.v.parray);
  // Connect and two GETs: the valid list was used without a new SEARCH.
  EXPECT_EQ(Requests().size(), 3u);
}

// Selecting a folder sends nothing itself; it changes the folder and makes the list stale, so the
// next GetMailInfos has to ask the server again.
TEST_F(WebDavRetrieve, SelectFolderNamesTheFolderOfTheNextListing) {
  std::string sent = "http://mail.example.com/exchange/alice/Sent/";
  ConnectWith({Search(MessageAnswer({})), Search(MessageAnswer({})), Search(MessageAnswer({}))});
  Var list;
  ASSERT_EQ(session_.host->Call("GetMailInfos", {}, &list.v), S_OK) << Description();
  frame::ComPtr<IImap4Folder> folder;
  ASSERT_EQ(CoCreateInstance(CLSID_Imap4Folder, nullptr, CLSCTX_ALL, IID_IImap4Folder, folder.put_void()), S_OK);
  // The two properties serve different ends: UID is the URL that goes into the FROM clause,
  // FullPath the name the host reads back.
  ScriptHost(folder.get()).Put("UID", Text(sent.c_str()));
  ScriptHost(folder.get()).Put("FullPath", Text("Sent"));
  ASSERT_EQ(session_.host->Call("SelectFolder", {Object(folder.get())}), S_OK) << Description();
  EXPECT_EQ(session_.host->Get("SelectedFolder"), "Sent") << "the name the host sees";
  // The listing is stale: the next GetMailInfos lists the new folder.
  Var again, third;
  ASSERT_EQ(session_.host->Call("GetMailInfos", {}, &again.v), S_OK) << Description();
  // Connect, the listing before the selection and the one after it.
  ASSERT_EQ(Requests().size(), 3u);
  EXPECT_NE(Requests().back().body.find("FROM \"" + sent + "\""), std::string::npos) << Requests().back().body;
  // Early-bound too.
  ASSERT_EQ(session_.client->SelectFolder(folder.get()), S_OK) << Description();
  ASSERT_EQ(session_.host->Call("GetMailInfos", {}, &third.v), S_OK) << Description();
  // Selecting the folder that is already selected still forces a new listing.
  EXPECT_EQ(Requests().size(), 4u);
}

}  // namespace
}  // namespace qp::test
