// Retrieval over the wire: a whole message is the base64-decoded MIME
// content byte for byte, with download progress while the answer comes; a
// header block is composed from the item's transport headers and
// addresses; by a script host and by an early-bound caller.
#include <gtest/gtest.h>

#include "exchange/com_text.h"
#include "tests/exchange/ews_wire_fixture.h"

namespace qp::test {
namespace {

// A message with 8-bit text, a lone LF, a lone CR and binary bytes in a
// part, large enough for several progress steps.
std::string EightBitMessage() {
  std::string binary;
  // Every byte value occurs, NUL included. Appending one char at a time keeps the NUL, which a C
  // string would end at.
  for (int i = 0; i < 256; ++i) binary += static_cast<char>(i);
  // The literal is split after \x9f because the following e is a hex digit and would otherwise be
  // read as part of the escape.
  std::string message = "From: Ann <ann@example.com>\r\nTo: bob@example.com\r\nSubject: Gr\xc3\xbc\xc3\x9f" "e\r\n"
                        "MIME-Version: 1.0\r\nContent-Type: application/octet-stream\r\n"
                        "Content-Transfer-Encoding: 8bit\r\n\r\n";
  while (message.size() < 200000) message += binary + "line \xe2\x82\xac\nbare\rend\r\n";
  // Each round adds 256 + 19 = 275 bytes, so the size ends between 200000 and 200274. Callers take
  // it from message.size() and do not assume a round number.
  return message;
}

// Keeps one item object, info_, for a whole test while clients and servers are replaced around it.
// What a retrieval writes into the item is therefore still there on the next pass of a loop, and a
// test that depends on a property has to set it again.
class EwsWireRetrieve : public EwsWireTest {
 protected:
  // The GetItem of info_ with an item shape.
  static std::string GetItemBody(const std::string& shape) {
    // The id and change key stand here in their escaped form, while SetUp stores them plain: & has
    // to arrive as &amp; and <1> as &lt;1&gt;. The shape is passed in because a whole message and
    // a header block differ only there.
    return EnvelopeStart() + Header() + "<s:Body><GetItem xmlns=\"" + kMessagesNs +
           "\" xmlns:t=\"" + kTypesNs + "\">" + shape +
           "<ItemIds><t:ItemId Id=\"AAMk/1+&amp;\" ChangeKey=\"CQ&lt;1&gt;\" /></ItemIds></GetItem></s:Body>"
           "</s:Envelope>";
  }
  void SetUp() override {
    EwsWireTest::SetUp();
    ASSERT_EQ(CoCreateInstance(CLSID_MailInfo, nullptr, CLSCTX_ALL, IID_IMailInfo, info_.put_void()), S_OK);
    // Both values contain characters that XML attributes cannot hold as they are, so each request
    // in these tests also exercises the escaping.
    info_->put_UIDL(exchange::Bstr("AAMk/1+&").get());
    info_->put_ChangeKey(exchange::Bstr("CQ<1>").get());
  }
  void TearDown() override {
    // The item is released first, while the server and the client's fixture are still up.
    info_.Reset();
    EwsWireTest::TearDown();
  }
  // GetMail by name or early-bound; the Mail's raw content.
  HRESULT Whole(bool earlyBound, std::string* content) {
    // Both ways of calling end in this one pointer, so the content is read the same way
    // afterwards. It stays null when the call gave no Mail.
    frame::ComPtr<IDispatch> mail;
    HRESULT hr;
    if (earlyBound) {
      frame::ComPtr<IMail> typed;
      hr = session_.client->GetMail(info_.get(), typed.put());
      if (typed) typed->QueryInterface(IID_IDispatch, mail.put_void());
    } else {
      Var got;
      hr = session_.host->Call("GetMail", {Object(info_.get())}, &got.v);
      // QueryInterface gives mail a reference of its own, so the Mail outlives got, which ends
      // with this block.
      if (V_VT(&got.v) == VT_DISPATCH) got.v.pdispVal->QueryInterface(IID_IDispatch, mail.put_void());
    }
    // With no Mail the content is left untouched and only the HRESULT tells what happened.
    if (!mail) return hr;
    Var bytes;
    EXPECT_EQ(ScriptHost(mail.get()).Call("Content", {}, &bytes.v), S_OK);
    *content = BytesOf(bytes.v);
    return hr;
  }
  HRESULT HeaderBlock(bool earlyBound, std::string* block) {
    Var bytes;
    // Either call fills the same kind of VARIANT, a byte array. The bytes are meaningful only if
    // hr is S_OK, which the caller asserts before comparing.
    HRESULT hr = earlyBound ? session_.client->GetMailHeader(info_.get(), &bytes.v)
                            : session_.host->Call("GetMailHeader", {Object(info_.get())}, &bytes.v);
    *block = BytesOf(bytes.v);
    return hr;
  }
  frame::ComPtr<IMailInfo> info_;
};

TEST_F(EwsWireRetrieve, AWholeMessageIsTheDecodedContentWithProgressOnTheWay) {
  const std::string message = EightBitMessage();
  // Deliberately different from the real size of about 200000 bytes, so that the events show which
  // total they were given: the listed one on the way, the real one at the end.
  const LONG listed = 300000;
  for (bool earlyBound : {false, true}) {
    SCOPED_TRACE(earlyBound ? "early-bound" : "by name");
    session_.NewClient();
    // A successful retrieval replaces Size with the real length, as checked below. Without setting
    // it again the second pass would start from that length and its progress totals would not be
    // 300000.
    info_->put_Size(listed);
    HttpExchange get = Soap(GetItemAnswer({MimeItem(Base64(message))}, {"soap", true}));
    get.reply.dripMillis = 2500;  // the answer outlasts the sender's one-second wait steps
    ConnectOver({get});
    std::string content;
    ASSERT_EQ(Whole(earlyBound, &content), S_OK) << Description();
    EXPECT_TRUE(content == message) << "the bytes differ; " << content.size() << " of " << message.size();
    EXPECT_EQ(ScriptHost(info_.get()).Get("Size"), std::to_string(message.size()));
    ASSERT_EQ(Sent().size(), 1u);
    EXPECT_EQ(Sent()[0].body, GetItemBody("<ItemShape><t:BaseShape>IdOnly</t:BaseShape><t:IncludeMimeContent>"
                                          "true</t:IncludeMimeContent></ItemShape>"));
    std::vector<RecordedEvent> progress = EventsNamed("OnReceivingDataStream");
    // Steps against the listed size while the answer comes, then the
    // whole message.
    ASSERT_GE(progress.size(), 3u);
    // Starts below 0 because the first step reports position 0 and every step has to be strictly
    // greater than the one before.
    LONG before = -1;
    // The last event is left out: its total is the real size, not the listed one, and it is
    // checked separately below.
    for (size_t i = 0; i + 1 < progress.size(); ++i) {
      const RecordedEvent& e = progress[i];
      ASSERT_EQ(e.args.size(), 3u);
      EXPECT_EQ(e.args[0], "DISPATCH");
      EXPECT_EQ(e.args[2], "I4:" + std::to_string(listed));
      // Arguments are recorded with their type in front, so the first three characters, "I4:", are
      // skipped to get the number.
      LONG position = std::stol(e.args[1].substr(3));
      EXPECT_GT(position, before);
      before = position;
    }
    EXPECT_EQ(progress[0].args[1], "I4:0");
    const std::string whole = "I4:" + std::to_string(message.size());
    EXPECT_EQ(progress.back().args, (std::vector<std::string>{"DISPATCH", whole, whole}));
    // The message travels in the answer; the transcript has its size only.
    std::string conversation = Conversation();
    // The first 64 base64 characters stand for the first 48 bytes of the message, which is enough
    // to show whether its text got into the transcript.
    EXPECT_EQ(conversation.find(Base64(message).substr(0, 64)), std::string::npos);
    EXPECT_NE(conversation.find("] Received\r\n"), std::string::npos);
    EndServer();
  }
}

TEST_F(EwsWireRetrieve, AHeaderBlockComesFromTheTransportHeadersAndAddresses) {
  // The sender and recipients appear only as address elements, not among the transport headers, so
  // the block has to be put together from both. The Received value ends in a line break and a tab,
  // which tests how trailing white space is handled.
  const std::string item =
      "<t:Message><t:ItemId Id=\"AAMk1\" ChangeKey=\"CK1\"/><t:Subject>Caf\xc3\xa9</t:Subject>"
      "<t:InternetMessageHeaders><t:InternetMessageHeader HeaderName=\"Received\">from a.example by b.example\r\n"
      "\t</t:InternetMessageHeader><t:InternetMessageHeader HeaderName=\"Subject\">=?utf-8?B?Q2Fmw6k=?="
      "</t:InternetMessageHeader><t:InternetMessageHeader HeaderName=\"Message-ID\">&lt;m1@example.com&gt;"
      "</t:InternetMessageHeader></t:InternetMessageHeaders><t:From><t:Mailbox><t:Name>Ann Smith</t:Name>"
      "<t:EmailAddress>ann@example.com</t:EmailAddress></t:Mailbox></t:From><t:ToRecipients><t:Mailbox>"
      "<t:Name>Bob</t:Name><t:EmailAddress>bob@example.com</t:EmailAddress></t:Mailbox><t:Mailbox><t:Name>Carl"
      "</t:Name><t:EmailAddress>carl@example.com</t:EmailAddress></t:Mailbox></t:ToRecipients></t:Message>";
  // The transport headers come first, in their order, and the addresses follow. Received loses its
  // trailing break and tab, so no blank line splits the block. Subject keeps the encoded word of
  // the transport header and not the decoded text of the Subject element. The second recipient
  // goes on a folded line that starts with a tab.
  const std::string block =
      "Received: from a.example by b.example\r\nSubject: =?utf-8?B?Q2Fmw6k=?=\r\nMessage-ID: <m1@example.com>\r\n"
      "From: \"Ann Smith\" <ann@example.com>\r\nTo: \"Bob\" <bob@example.com>,\r\n\t\"Carl\" <carl@example.com>\r\n";
  for (bool earlyBound : {false, true}) {
    SCOPED_TRACE(earlyBound ? "early-bound" : "by name");
    session_.NewClient();
    info_->put_Size(1400);
    ConnectOver({Soap(GetItemAnswer({item}))});
    std::string got;
    ASSERT_EQ(HeaderBlock(earlyBound, &got), S_OK) << Description();
    EXPECT_EQ(got, block);
    EXPECT_EQ(ScriptHost(info_.get()).Get("Size"), "1400") << "a header block leaves the size";
    ASSERT_EQ(Sent().size(), 1u);
    // Which header properties are asked for is the recorded tests' concern.
    const std::string body = Sent()[0].body;
    // The 12 added is the length of the closing tag, so end lies just past it. Cutting out shape
    // to end leaves the request that GetItemBody builds for an empty shape.
    size_t shape = body.find("<ItemShape>"), end = body.find("</ItemShape>") + 12;
    EXPECT_EQ(body.substr(0, shape) + body.substr(end), GetItemBody(""));
    // 118 is the length of the expected start, up to and including the opening
    // AdditionalProperties tag; a change to that text needs a new number here.
    EXPECT_EQ(body.substr(shape, 118), "<ItemShape><t:BaseShape>IdOnly</t:BaseShape><t:IncludeMimeContent>false"
                                      "</t:IncludeMimeContent><t:AdditionalProperties>");
    EXPECT_EQ(WellFormed(Sent()[0].body), "");
    EXPECT_TRUE(EventsNamed("OnReceivingDataStream").empty());
    EXPECT_EQ(Conversation().find("m1@example.com"), std::string::npos) << "the answer is recorded by size";
    EndServer();
  }
}

TEST_F(EwsWireRetrieve, FailuresKeepTheServersWords) {
  struct Case {
    HttpExchange answer;
    std::string description;
  };
  // The three answers fail at different levels: the HTTP status, an error for the item inside an
  // accepted SOAP answer, and a message that arrives without any MIME content. Only the HTTP
  // status text ends in a line break.
  const std::vector<Case> cases = {
      {Soap("", 503, "Service Unavailable"), "503 Service Unavailable\r\n"},
      {Soap(GetItemAnswer({""})), "ErrorItemNotFound The specified object was not found in the store."},
      {Soap(GetItemAnswer({"<t:Message><t:ItemId Id=\"AAMk1\" ChangeKey=\"CK1\"/></t:Message>"})),
       "Invalid XML Parser error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    session_.NewClient();
    ConnectOver({c.answer});
    std::string content;
    // Called by name, each of these failures is reported as the same DISP_E_EXCEPTION, so only the
    // description tells them apart.
    EXPECT_EQ(Whole(false, &content), DISP_E_EXCEPTION);
    EXPECT_EQ(Description(), c.description);
    EndServer();
  }
}

}  // namespace
}  // namespace qp::test
