// Retrieval over Exchange Web Services: the GetItem request of a whole
// message and of its header block, the Mail made of the MIME content, the
// header block composed from the item's properties, and the failures.
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/base64.h"
#include "exchange/com_text.h"
#include "exchange/ews_header_block.h"
#include "tests/exchange/support/ews_client_fixture.h"
#include "tests/exchange/support/ews_item_answers.h"

namespace qp::test {
namespace {

// Connects and prepares one MailInfo before each test, so the first answer a test queues serves
// its GetItem request. GetMail and GetMailHeader both take that MailInfo, and Body gives the
// request expected for its id and change key.
class EwsRetrieve : public EwsClientTest {
 protected:
  void SetUp() override {
    // The Date line of a composed header block is written in local time, so the zone is fixed for
    // the expected text. The C library takes up the new TZ with tzset, which is why the two calls
    // go together.
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    EwsClientTest::SetUp();
    Answer(FindFolderAnswer({}));
    ASSERT_EQ(Connect(), S_OK) << Description();
    // Forgets the requests of Connect, so that requests[0] is the GetItem.
    Script().requests.clear();
    ASSERT_EQ(CoCreateInstance(CLSID_MailInfo, nullptr, CLSCTX_ALL, IID_IMailInfo, info_.put_void()), S_OK);
    // The id and the change key contain characters XML reserves, so every request compared with
    // Body also checks their escaping.
    info_->put_UIDL(exchange::Bstr("AAMk&1").get());
    info_->put_ChangeKey(exchange::Bstr("CQ<1>").get());
    // A starting value the tests can recognise: a successful GetMail replaces it with the real
    // size, and a failed one must leave it at 1400.
    info_->put_Size(1400);
  }
  void TearDown() override {
    // Undoes SetUp in reverse: the MailInfo, made after the base class was ready, is released
    // before the base is torn down, and the time zone is reset last.
    info_.Reset();
    EwsClientTest::TearDown();
    unsetenv("TZ");
    tzset();
  }
  // The shape is the only part that differs between fetching a whole message and fetching its
  // header block.
  static std::string Body(const std::string& shape) {
    return EnvelopeStart() + Header() + "<s:Body><GetItem xmlns=\"" + kMessagesNs + "\" xmlns:t=\"" + kTypesNs +
           "\">" + shape +
           "<ItemIds><t:ItemId Id=\"AAMk&amp;1\" ChangeKey=\"CQ&lt;1&gt;\" /></ItemIds></GetItem></s:Body>"
           "</s:Envelope>";
  }
  // GetMailHeader's bytes as text.
  std::string HeaderBlock(HRESULT* hr) {
    // Gives an empty string unless the call returned a byte array. The result code goes out
    // through hr because gtest's ASSERT macros cannot be used in a function that returns a value.
    Var bytes;
    *hr = session_.host->Call("GetMailHeader", {Object(info_.get())}, &bytes.v);
    return V_VT(&bytes.v) == (VT_ARRAY | VT_UI1) ? ByteArrayText(bytes.v) : "";
  }
  frame::ComPtr<IMailInfo> info_;
};

// Has CRLF line ends and a two-byte UTF-8 character, so a changed line end or a converted
// character set would show up in the content comparison.
constexpr char kMessage[] =
    "From: Ann <ann@example.com>\r\nTo: bob@example.com\r\nSubject: Hello\r\n\r\nBody line \xc3\xa4\r\n";

TEST_F(EwsRetrieve, AWholeMessageIsItsDecodedMimeContent) {
  Answer(GetItemAnswer({MimeItem(Base64(kMessage))}, {"soap", true}));
  Var mail;
  ASSERT_EQ(session_.host->Call("GetMail", {Object(info_.get())}, &mail.v), S_OK) << Description();
  ASSERT_EQ(Script().requests.size(), 1u);
  EXPECT_EQ(Script().requests[0].body,
            Body("<ItemShape><t:BaseShape>IdOnly</t:BaseShape><t:IncludeMimeContent>true</t:IncludeMimeContent>"
                 "</ItemShape>"));
  EXPECT_EQ(WellFormed(Script().requests[0].body), "");
  ASSERT_EQ(V_VT(&mail.v), VT_DISPATCH);
  ScriptHost m(mail.v.pdispVal);
  EXPECT_EQ(m.Get("Subject"), "Hello");
  Var content;
  ASSERT_EQ(m.Call("Content", {}, &content.v), S_OK);
  ASSERT_EQ(V_VT(&content.v), VT_ARRAY | VT_UI1);
  char* bytes = nullptr;
  SafeArrayAccessData(content.v.parray, reinterpret_cast<void**>(&bytes));
  // The Mail must give back exactly the bytes that were encoded into the answer.
  EXPECT_EQ(std::string(bytes, content.v.parray->rgsabound[0].cElements), kMessage);
  SafeArrayUnaccessData(content.v.parray);
  // GetMail writes the true length of the message over the 1400 from SetUp. The minus 1 leaves out
  // the terminating zero of the array.
  EXPECT_EQ(ScriptHost(info_.get()).Get("Size"), std::to_string(sizeof(kMessage) - 1));
  // The message travels in the answer; the transcript has its size only.
  EXPECT_EQ(Conversation().find(Base64(kMessage)), std::string::npos);
  // Shows that the answer was logged at all; otherwise an empty transcript would also satisfy the
  // check above.
  EXPECT_NE(Conversation().find("] Received\r\n"), std::string::npos);
}

TEST_F(EwsRetrieve, TheEarlyBoundCallGivesTheSameMail) {
  Answer(GetItemAnswer({MimeItem(Base64(kMessage))}));
  frame::ComPtr<IMail> mail;
  ASSERT_EQ(session_.client->GetMail(info_.get(), mail.put()), S_OK) << Description();
  EXPECT_EQ(ScriptHost(mail.get()).Get("Subject"), "Hello");
}

std::string Mailbox(const std::string& name, const std::string& address) {
  return "<t:Mailbox><t:Name>" + name + "</t:Name><t:EmailAddress>" + address + "</t:EmailAddress></t:Mailbox>";
}

// Each recipient covers a rule for address lines. "Nobody" has no address and is left out, carl's
// name equals his address and is written bare, and the name in Cc is not ASCII and has to be
// encoded.
std::string Addresses() {
  return "<t:From>" + Mailbox("Ann Smith", "ann@example.com") + "</t:From><t:ToRecipients>" +
         Mailbox("Bob", "bob@example.com") + Mailbox("Nobody", "") + Mailbox("carl@example.com", "carl@example.com") +
         "</t:ToRecipients><t:CcRecipients>" + Mailbox("J\xc3\xbcrgen", "j@example.com") + "</t:CcRecipients>";
}

TEST_F(EwsRetrieve, AHeaderBlockWithoutTransportHeadersIsMadeOfTheItemsProperties) {
  // The item has no transport headers, so the block must be built from its properties. They stand
  // here in another order than in the expected block, whose order is fixed.
  std::string item = "<t:Message><t:ItemId Id=\"AAMk1\" ChangeKey=\"CK1\"/><t:Subject>Caf\xc3\xa9 plans</t:Subject>"
                     "<t:DateTimeCreated>2024-03-05T13:03:09Z</t:DateTimeCreated><t:HasAttachments>false"
                     "</t:HasAttachments><t:InternetMessageId>&lt;m1@example.com&gt;</t:InternetMessageId>" +
                     Addresses() + "</t:Message>";
  Answer(GetItemAnswer({item}));
  HRESULT hr = E_FAIL;
  std::string block = HeaderBlock(&hr);
  ASSERT_EQ(hr, S_OK) << Description();
  EXPECT_EQ(Script().requests[0].body,
            Body("<ItemShape><t:BaseShape>IdOnly</t:BaseShape><t:IncludeMimeContent>false</t:IncludeMimeContent>"
                 "<t:AdditionalProperties><t:FieldURI FieldURI=\"item:DateTimeCreated\" /><t:FieldURI "
                 "FieldURI=\"item:InternetMessageHeaders\" /><t:FieldURI FieldURI=\"item:Subject\" /><t:FieldURI "
                 "FieldURI=\"item:HasAttachments\" /><t:FieldURI FieldURI=\"message:InternetMessageId\" /><t:FieldURI "
                 "FieldURI=\"message:From\" /><t:FieldURI FieldURI=\"message:ToRecipients\" /><t:FieldURI "
                 "FieldURI=\"message:CcRecipients\" /></t:AdditionalProperties></ItemShape>"));
  // Text that is not ASCII becomes a UTF-8 Base64 encoded word, and a second recipient goes on a
  // folded line after CRLF and a tab. The creation time 13:03:09Z turns into 14:03:09 +0100,
  // Berlin's winter time.
  EXPECT_EQ(block,
            "From: \"Ann Smith\" <ann@example.com>\r\n"
            "To: \"Bob\" <bob@example.com>,\r\n\tcarl@example.com\r\n"
            "Cc: \"=?utf-8?B?SsO8cmdlbg==?=\" <j@example.com>\r\n"
            "Subject: =?utf-8?B?Q2Fmw6kgcGxhbnM=?=\r\n"
            "Message-ID: <m1@example.com>\r\n"
            "Content-Type: multiple/alternative\r\n"
            "Date: Tue, 5 Mar 2024 14:03:09 +0100\r\n"
            "MIME-Version: 1.0\r\n");
  // The item's contents stay out of the transcript, as the message does in GetMail.
  EXPECT_EQ(Conversation().find("<t:Subject>"), std::string::npos);
}

TEST_F(EwsRetrieve, TransportHeadersComeFirstAndAreNotEncodedTwice) {
  // The values have spaces at both ends, which are trimmed, while the line fold inside Received
  // has to survive. The two subject headers differ in case and both are kept. The subject and
  // attachment properties are there to show that they add no line once transport headers exist.
  std::string item =
      "<t:Message><t:ItemId Id=\"AAMk1\" ChangeKey=\"CK1\"/><t:InternetMessageHeaders>"
      "<t:InternetMessageHeader HeaderName=\"Received\">  from a by b;\r\n\tTue, 5 Mar 2024 13:03:09 +0000 "
      "</t:InternetMessageHeader><t:InternetMessageHeader HeaderName=\"Subject\">=?iso-8859-1?Q?Caf=E9?= "
      "</t:InternetMessageHeader><t:InternetMessageHeader HeaderName=\"subject\">Plain words</t:InternetMessageHeader>"
      "</t:InternetMessageHeaders><t:Subject>ignored</t:Subject><t:HasAttachments>true</t:HasAttachments>" +
      Addresses() + "</t:Message>";
  Answer(GetItemAnswer({item}));
  HRESULT hr = E_FAIL;
  std::string block = HeaderBlock(&hr);
  ASSERT_EQ(hr, S_OK) << Description();
  // After the transport headers come only the From, To and Cc lines made from the item's
  // properties. The subject that was already encoded passes through unchanged.
  EXPECT_EQ(block,
            "Received: from a by b;\r\n\tTue, 5 Mar 2024 13:03:09 +0000\r\n"
            "Subject: =?iso-8859-1?Q?Caf=E9?=\r\n"
            "subject: Plain words\r\n"
            "From: \"Ann Smith\" <ann@example.com>\r\n"
            "To: \"Bob\" <bob@example.com>,\r\n\tcarl@example.com\r\n"
            "Cc: \"=?utf-8?B?SsO8cmdlbg==?=\" <j@example.com>\r\n");
  // A mail reader sees the same fields.
  std::string out;
  // Python's email parser gives an independent reading of the block. The extra CRLF supplies the
  // empty line that ends a header section. Folded lines are joined, and only the subject is
  // decoded, so Cc is expected in its encoded form. The test needs python3 on the machine.
  ASSERT_EQ(RunProgram({"python3", "-c",
                        "import re,sys,email,email.header\n"
                        "m=email.message_from_bytes(sys.stdin.buffer.read()+b'\\r\\n')\n"
                        "for k,v in m.items():\n"
                        "  v=re.sub(r'\\r?\\n[ \\t]',' ',v)\n"
                        "  if k.lower()=='subject': v=str(email.header.make_header(email.header.decode_header(v)))\n"
                        "  print(k+'='+v)\n"},
                       block, &out),
            0)
      << out;
  EXPECT_EQ(out,
            "Received=from a by b; Tue, 5 Mar 2024 13:03:09 +0000\n"
            "Subject=Caf\xc3\xa9\n"
            "subject=Plain words\n"
            "From=\"Ann Smith\" <ann@example.com>\n"
            "To=\"Bob\" <bob@example.com>, carl@example.com\n"
            "Cc=\"=?utf-8?B?SsO8cmdlbg==?=\" <j@example.com>\n");
}

// The offset must belong to the date being written and not to the day the test runs: Berlin gives
// +0100 in March and +0200 in July. Kolkata covers an offset that is not a whole hour, 13:03 plus
// 5:30 being 18:33. In UTC the offset is written as -0000. This test has no fixture, so it sets
// and clears TZ itself.
TEST(EwsDateLine, TheOffsetIsThatOfTheSameInstant) {
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  EXPECT_EQ(exchange::EwsDateLine("2024-03-05T13:03:09Z"), "Date: Tue, 5 Mar 2024 14:03:09 +0100\r\n");
  EXPECT_EQ(exchange::EwsDateLine("2024-07-01T10:00:00Z"), "Date: Mon, 1 Jul 2024 12:00:00 +0200\r\n");
  // A time without seconds gives no line at all, so a caller can append the result without
  // checking it.
  EXPECT_EQ(exchange::EwsDateLine("2024-07-01T10:00"), "");
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(exchange::EwsDateLine("2024-03-05T13:03:09Z"), "Date: Tue, 5 Mar 2024 13:03:09 -0000\r\n");
  setenv("TZ", "Asia/Kolkata", 1);
  tzset();
  EXPECT_EQ(exchange::EwsDateLine("2024-03-05T13:03:09Z"), "Date: Tue, 5 Mar 2024 18:33:09 +0530\r\n");
  unsetenv("TZ");
  tzset();
}

TEST_F(EwsRetrieve, AShortCreationTimeGivesTheMimeVersionAlone) {
  // The creation time has no time of day, so no Date line is made, yet the call succeeds.
  // Properties the item lacks are left out rather than written as empty lines.
  Answer(GetItemAnswer({"<t:Message><t:DateTimeCreated>2024-03-05</t:DateTimeCreated></t:Message>"}));
  HRESULT hr = E_FAIL;
  // HeaderBlock sets hr, so its call has to stand before the check of hr.
  EXPECT_EQ(HeaderBlock(&hr), "MIME-Version: 1.0\r\n");
  EXPECT_EQ(hr, S_OK) << Description();
}

TEST_F(EwsRetrieve, FailuresCarryTheServersTextOrTheFixedOnes) {
  struct Case {
    std::string answer;
    bool headerOnly;
    std::string description;
  };
  // A message without MIME content is a parser error, while an answer holding no message at all
  // has its own text. The header case fails because its entry lacks the HeaderName attribute; it
  // is the one case that calls GetMailHeader.
  std::vector<Case> cases = {
      {ErrorAnswer("GetItem", "ErrorItemNotFound", "The specified object was not found in the store."), false,
       "ErrorItemNotFound The specified object was not found in the store."},
      {GetItemAnswer({"<t:Message/>"}), false, "Invalid XML Parser error"},
      {ReplaceAll(GetItemAnswer({"<t:Message/>"}), "<m:Items><t:Message/></m:Items>", "<m:Items/>"), false,
       "500 No message object found"},
      {GetItemAnswer({"<t:Message><t:InternetMessageHeaders><t:InternetMessageHeader>x</t:InternetMessageHeader>"
                      "</t:InternetMessageHeaders></t:Message>"}),
       true, "Invalid XML Parser error"},
      {HtmlLoginPage(), false, "Invalid XML Parser error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    // All cases share the connection made in SetUp, so a failed retrieval must leave the client
    // able to send the next request, and each failure must replace the previous description.
    Answer(c.answer);
    Var out;
    EXPECT_NE(session_.host->Call(c.headerOnly ? "GetMailHeader" : "GetMail", {Object(info_.get())}, &out.v), S_OK);
    EXPECT_EQ(Description(), c.description);
    // The size is written only after a successful retrieval, so the MailInfo still holds the value
    // from SetUp.
    EXPECT_EQ(ScriptHost(info_.get()).Get("Size"), "1400");
  }
}

}  // namespace
}  // namespace qp::test
