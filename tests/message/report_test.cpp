// Mail.GetReport on delivery reports and read reports built by python3's
// email package and on hand-written bounces; MailReport as a property bag.
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/message/message_fixture.h"

namespace qp::test {
namespace {

// Feeds delivery reports, read reports and plain-text bounces to a mail object and checks the
// report object that GetReport makes of them. Built pipes a JSON description through a Python
// script to get the message text, Report loads text and asks for the report, and Check compares
// that with an Expected. In Expected, type and code are compared for each report; a null in one of
// the other members means "not compared", while "" demands an empty value. The last test creates a
// report object directly, with no mail behind it.
struct Expected {
  LONG type;
  const char* code;
  const char* description;
  const char* recipient;
  const char* messageId;
  const char* mta;
};

class ReportTest : public MessageTest {
 protected:
  // A report made by make_report.py from its JSON description.
  static std::string Built(const std::string& json) {
    // The path is looked up when the test runs, so QP_SOURCE_DIR must be set in the environment of
    // the test process.
    const std::string script = std::string(std::getenv("QP_SOURCE_DIR")) + "/tests/message/make_report.py";
    std::string out;
    // The JSON goes in on standard input. On a failed run, whatever the script printed becomes
    // part of the test message.
    EXPECT_EQ(RunProgram({"/usr/bin/python3", script}, json, &out), 0) << out;
    return out;
  }

  // Pass a failure code as expected to test a refusal; the caller then checks for itself that the
  // returned pointer is null.
  ComPtr<IMailReport> Report(const std::string& text, HRESULT expected = S_OK) {
    ComPtr<IMail> mail = New<IMail>(CLSID_Mail, IID_IMail);
    EXPECT_EQ(mail->Load(Var::Bytes(text).v), S_OK);
    ComPtr<IMailReport> report;
    EXPECT_EQ(mail->GetReport(report.put()), expected);
    return report;
  }

  static std::string Get(IMailReport* r, HRESULT (STDMETHODCALLTYPE IMailReport::*getter)(BSTR*)) {
    BSTR text = nullptr;
    EXPECT_EQ((r->*getter)(&text), S_OK);
    return Take(text);
  }
  static LONG Type(IMailReport* r) {
    // No case expects -9, so a getter that leaves its argument untouched shows up as a mismatch.
    LONG t = -9;
    r->get_ReportType(&t);
    return t;
  }
  static void Check(IMailReport* r, const Expected& e, const std::string& name) {
    // ASSERT leaves only this function. A loop that calls Check goes on with its next case after a
    // missing report.
    ASSERT_TRUE(r) << name;
    EXPECT_EQ(Type(r), e.type) << name;
    EXPECT_EQ(Get(r, &IMailReport::get_ErrCode), e.code) << name;
    if (e.description) {
      EXPECT_EQ(Get(r, &IMailReport::get_ErrDescription), e.description) << name;
    }
    if (e.recipient) {
      EXPECT_EQ(Get(r, &IMailReport::get_OriginalRecipient), e.recipient) << name;
    }
    if (e.messageId) {
      EXPECT_EQ(Get(r, &IMailReport::get_OriginalMessageID), e.messageId) << name;
    }
    if (e.mta) {
      EXPECT_EQ(Get(r, &IMailReport::get_ReportMTA), e.mta) << name;
    }
  }
};

// This text is pasted into a JSON string, hence the doubled backslash: C++ turns "\\n" into the
// two characters \n, and the JSON parser makes the line break of them. A real line break here
// would make the JSON invalid.
constexpr const char* kOriginal =
    "From: alice@example.org\\nTo: bob@example.org\\nSubject: =?utf-8?q?Gr=C3=BC=C3=9Fe?=\\n"
    "Message-ID: <m1@example.org>\\n\\nhi\\n";

// The table fixes how a report is classified: failed is 0, delivered or relayed 1, displayed 2,
// deleted 3 and delayed 4. The code is the status without its dots, so 5.1.1 gives "511". A status
// that doesn't have the five-character form, such as 5.1.10, gives "500" for a failure, and a
// relayed report with no status gives "200".
TEST_F(ReportTest, DeliveryAndReadReportsBuiltByPython) {
  struct Case {
    const char* name;
    // A std::string rather than a literal, because one case joins kOriginal into its JSON at run
    // time.
    std::string json;
    Expected e;
  } cases[] = {
      {"failed 5.1.1 with diagnostic",
       R"({"fields": "Reporting-MTA: dns; mx.example.net\nOriginal-Message-ID: <m1@example.org>",
           "recipients": ["Final-Recipient: rfc822; bob@example.org\nAction: failed\nStatus: 5.1.1\nDiagnostic-Code: smtp; 550 5.1.1 user unknown"]})",
       {0, "511", "smtp; 550 5.1.1 user unknown", "bob@example.org", "<m1@example.org>", "dns; mx.example.net"}},
      {"failed without diagnostic: the status text",
       R"({"fields": "Reporting-MTA: dns; mx.example.net",
           "recipients": ["Final-Recipient: rfc822; bob@example.org\nAction: failed\nStatus: 5.1.1"]})",
       {0, "511", "5.1.1", nullptr, nullptr, nullptr}},
      {"delayed 4.4.7",
       R"({"fields": "Reporting-MTA: dns; mx.example.net",
           "recipients": ["Final-Recipient: rfc822; bob@example.org\nAction: delayed\nStatus: 4.4.7"]})",
       {4, "447", nullptr, nullptr, nullptr, nullptr}},
      {"delivered 2.0.0",
       R"({"fields": "Reporting-MTA: dns; mx.example.net",
           "recipients": ["Final-Recipient: rfc822; bob@example.org\nAction: delivered\nStatus: 2.0.0"]})",
       {1, "200", nullptr, nullptr, nullptr, nullptr}},
      {"relayed without status",
       R"({"fields": "Reporting-MTA: dns; mx.example.net",
           "recipients": ["Final-Recipient: rfc822; bob@example.org\nAction: relayed"]})",
       {1, "200", nullptr, nullptr, nullptr, nullptr}},
      {"status of six characters",
       R"({"fields": "Reporting-MTA: dns; mx.example.net",
           "recipients": ["Final-Recipient: rfc822; bob@example.org\nAction: failed\nStatus: 5.1.10"]})",
       {0, "500", nullptr, nullptr, nullptr, nullptr}},
      {"same final and original recipient",
       R"({"fields": "Reporting-MTA: dns; mx.example.net",
           "recipients": ["Original-Recipient: rfc822; Bob@example.org\nFinal-Recipient: rfc822; <bob@example.org>\nAction: failed\nStatus: 5.2.2"]})",
       {0, "522", nullptr, "Bob@example.org", nullptr, nullptr}},
      {"two recipients",
       R"({"fields": "Reporting-MTA: dns; mx.example.net",
           "recipients": ["Final-Recipient: rfc822; bob@example.org\nAction: failed\nStatus: 5.1.1",
                          "Final-Recipient: rfc822; carol@example.org\nAction: failed\nStatus: 5.1.1"]})",
       {0, "511", nullptr, "bob@example.org, carol@example.org", nullptr, nullptr}},
      {"message id from the returned message",
       std::string(R"({"fields": "Reporting-MTA: dns; mx.example.net",
           "recipients": ["Final-Recipient: rfc822; bob@example.org\nAction: failed\nStatus: 5.1.1"],
           "original": ")") + kOriginal + "\"}",
       {0, "511", nullptr, nullptr, "<m1@example.org>", nullptr}},
      {"read report",
       R"({"kind": "mdn", "subject": "Read: hello", "fields": "Reporting-UA: mail.example.org; Reader 1.0\nFinal-Recipient: rfc822; bob@example.org\nOriginal-Message-ID: <m2@example.org>\nDisposition: manual-action/MDN-sent-manually; displayed"})",
       {2, "200", nullptr, "bob@example.org", "<m2@example.org>", "mail.example.org; Reader 1.0"}},
      {"read report, deleted",
       R"({"kind": "mdn", "subject": "Deleted: hello", "fields": "Reporting-UA: mail.example.org; Reader 1.0\nFinal-Recipient: rfc822; bob@example.org\nDisposition: manual-action/MDN-sent-manually; deleted"})",
       {3, "200", nullptr, nullptr, nullptr, nullptr}},
  };
  for (const Case& c : cases) {
    // Report already expects S_OK from both Load and GetReport, so Check is left with the values
    // alone.
    ComPtr<IMailReport> report = Report(Built(c.json));
    Check(report.get(), c.e, c.name);
  }
}

TEST_F(ReportTest, ReturnedMessageGivesTheOriginalHeaders) {
  ComPtr<IMailReport> report = Report(Built(
      std::string(R"({"to": "Alice <alice@example.org>", "fields": "Reporting-MTA: dns; mx.example.net",
      "recipients": ["Final-Recipient: rfc822; bob@example.org\nAction: failed\nStatus: 5.1.1"], "original": ")") +
      kOriginal + "\"}"));
  ASSERT_TRUE(report);
  // The returned message carries the subject as an encoded word; =C3=BC and =C3=9F are the UTF-8
  // bytes of the two letters, and the getter gives the decoded text.
  EXPECT_EQ(Get(report.get(), &IMailReport::get_OriginalSubject), "Grüße");
  EXPECT_EQ(Get(report.get(), &IMailReport::get_OriginalSender), "alice@example.org");
  ComPtr<IHeaderCollection> headers;
  ASSERT_EQ(report->get_OriginalHeaders(headers.put()), S_OK);
  Bstr from("From");
  BSTR value = nullptr;
  headers->GetValueOfKey(from, &value);
  // Here the value comes without the blank after the colon, unlike the header values quoted in a
  // plain-text bounce below.
  EXPECT_EQ(Take(value), "alice@example.org");
}

// Plain-text bounces: the remote server's words and their reply code; the
// header lines the bounce quotes become the original headers.
TEST_F(ReportTest, PlainTextBounces) {
  // The head ends with the empty line, so whatever is appended to it is body text.
  const std::string head = "From: MAILER-DAEMON@mx.example.net\r\nTo: alice@example.org\r\nSubject: failure notice\r\n\r\n";
  // The description is expected to start right after "said: " and to run over the line end up to
  // the empty line, so it takes in "Giving up on" as well. The code is the 550 that opens it. The
  // header lines below the "---" line supply the message id and the original headers.
  const std::string said = head +
                           "Hi. This is the qmail-send program at mx.example.net.\r\n"
                           "<bob@example.org>:\r\n"
                           "192.0.2.1 does not like recipient.\r\n"
                           "Remote host said: 550 5.1.1 <bob@example.org>: Recipient address rejected\r\n"
                           "Giving up on 192.0.2.1.\r\n"
                           "\r\n"
                           "--- Below this line is a copy of the message.\r\n"
                           "\r\n"
                           "Subject: hello\r\n"
                           "Message-ID: <m3@example.org>\r\n"
                           "X-Long: one\r\n"
                           " two\r\n"
                           "\r\n"
                           "body\r\n";
  // The quoted Message-ID keeps the blank after its colon, as every quoted
  // header value does.
  ComPtr<IMailReport> report = Report(said);
  Check(report.get(),
        {0, "550", "550 5.1.1 <bob@example.org>: Recipient address rejected\r\nGiving up on 192.0.2.1.",
         "bob@example.org", " <m3@example.org>", ""},
        "qmail bounce");
  ComPtr<IHeaderCollection> headers;
  ASSERT_EQ(report->get_OriginalHeaders(headers.put()), S_OK);
  Bstr key("X-Long");
  BSTR value = nullptr;
  headers->GetValueOfKey(key, &value);
  // A folded header isn't joined: the CRLF and the blank that starts the second line are part of
  // the value.
  EXPECT_EQ(Take(value), " one\r\n two") << "the blank after the colon stays";

  // Without an "@" in the body there is no recipient to find, and the report falls back to a fixed
  // code and text. That text is compared letter for letter and differs from the "unknown error" of
  // a newly created report object.
  report = Report(head + "The message could not be delivered.\r\n");
  Check(report.get(), {0, "500", "500 unknow error", "", nullptr, nullptr}, "no @ in the text");

  // Not every message is taken for a bounce. This one is refused with DISP_E_EXCEPTION, and no
  // report object comes back.
  report = Report("From: postmaster@example.net\r\nSubject: Undelivered Mail\r\n\r\nhello\r\n", DISP_E_EXCEPTION);
  EXPECT_FALSE(report);
}

// Each body contains an "@", since text without one gives the fixed fallback report and its words
// would go untested. In "x5501 then 451 later" the digits 550 are glued to other characters and
// are passed over, so 451 is the code. In "45" the text ends before three digits are found, which
// leaves the default "500".
TEST_F(ReportTest, ScannersOfTheBounceText) {
  struct Case {
    const char* name;
    const char* body;
    const char* code;
    const char* description;
  } cases[] = {
      {"marker <<<", "x@y\r\nnext\r\n<<< 552 mailbox full\r\n", "552", "552 mailbox full"},
      {"server returned, then the other server's words",
       "to bob@example.org\r\nThe server returned: \r\nmx said: 554 denied\r\n\r\n"
       "The error that the other server returned was:\r\n\r\n554 denied\r\n\r\n",
       "554", nullptr},
      {"code needs to stand alone", "a@b\r\n\r\nmx said: x5501 then 451 later\r\n\r\n", "451", "x5501 then 451 later"},
      {"digits up to the end give the default", "a@b\r\nmx said: 45\r\n", "500", "45"},
  };
  for (const Case& c : cases) {
    ComPtr<IMailReport> report =
        Report(std::string("To: alice@example.org\r\nSubject: Delivery failure\r\n\r\n") + c.body);
    // Unlike the ASSERT inside Check, this one ends the whole test, so later cases don't run.
    ASSERT_TRUE(report) << c.name;
    EXPECT_EQ(Get(report.get(), &IMailReport::get_ErrCode), c.code) << c.name;
    if (c.description) {
      EXPECT_EQ(Get(report.get(), &IMailReport::get_ErrDescription), c.description) << c.name;
    }
  }
}

TEST_F(ReportTest, MailReportIsAPropertyBag) {
  ComPtr<IMailReport> r = New<IMailReport>(CLSID_MailReport, IID_IMailReport);
  // These are the defaults of an object that no message has filled.
  EXPECT_EQ(Get(r.get(), &IMailReport::get_ErrCode), "500");
  EXPECT_EQ(Get(r.get(), &IMailReport::get_ErrDescription), "unknown error");
  EXPECT_EQ(Get(r.get(), &IMailReport::get_OriginalSubject), "");
  // A type outside the known values is accepted with S_OK but reads back as 0, so the return code
  // of put_ReportType doesn't tell whether the value was kept.
  for (LONG value : {7, -1, 5}) {
    EXPECT_EQ(r->put_ReportType(value), S_OK);
    EXPECT_EQ(Type(r.get()), 0) << value;
  }
  // 4 is the highest type that the report cases above expect, and it is kept as given.
  EXPECT_EQ(r->put_ReportType(4), S_OK);
  EXPECT_EQ(Type(r.get()), 4);
  Bstr code("250"), none(nullptr);
  r->put_ErrCode(code);
  EXPECT_EQ(Get(r.get(), &IMailReport::get_ErrCode), "250");
  r->put_ErrCode(none);
  EXPECT_EQ(Get(r.get(), &IMailReport::get_ErrCode), "500") << "null reads back the default";
  ComPtr<IHeaderCollection> a, b;
  ASSERT_EQ(r->get_OriginalHeaders(a.put()), S_OK);
  ASSERT_EQ(r->get_OriginalHeaders(b.put()), S_OK);
  ASSERT_TRUE(a);
  // Both calls hand out the same collection object, so a change made through one pointer is seen
  // through the other.
  EXPECT_EQ(a.get(), b.get());
  // Starting at -1 tells a real count of 0 from a call that wrote nothing.
  LONG count = -1;
  a->get_Count(&count);
  EXPECT_EQ(count, 0);
  Var mta("mx");
  // A value put by name through the dispatch interface has to reach the same storage that the
  // typed getter reads.
  EXPECT_EQ(CallByName(r.get(), "ReportMTA", DISPATCH_PROPERTYPUT, {mta}), S_OK);
  EXPECT_EQ(Get(r.get(), &IMailReport::get_ReportMTA), "mx");
}

}  // namespace
}  // namespace qp::test
