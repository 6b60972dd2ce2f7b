// Mail: loading, lazy parsing, the header-level properties and the members
// whose work is not built yet, early-bound and by name.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <ctime>
#include <string>

#include "frame/com_object.h"
#include "message/header_parse.h"
#include "message/mail.h"
#include "platform/sys/time.h"
#include "tests/message/message_fixture.h"

namespace qp::test {
namespace {

class MailTest : public MessageTest {
 protected:
  // Uses EXPECT because gtest's fatal ASSERT can return only from a void function; after a failed
  // load the object is still returned and the test goes on.
  ComPtr<IMail> Loaded(const std::string& raw) {
    auto mail = New<IMail>(CLSID_Mail, IID_IMail);
    Var bytes = Var::Bytes(raw);
    EXPECT_EQ(mail->Load(bytes.v), S_OK);
    return mail;
  }
  static std::string Subject(IMail* mail) {
    BSTR text = nullptr;
    EXPECT_EQ(mail->get_Subject(&text), S_OK);
    return Take(text);
  }
};

std::string NameAndAddress(IMailAddress* a) {
  BSTR name = nullptr;
  BSTR address = nullptr;
  a->get_Name(&name);
  a->get_Address(&address);
  return Take(name) + "|" + Take(address);
}

std::string Addresses(IAddressCollection* list) {
  LONG count = 0;
  list->get_Count(&count);
  std::string out;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IMailAddress> a;
    list->get_Item(i, a.put());
    out += (i ? ";" : "") + NameAndAddress(a.get());
  }
  return out;
}

// Undoes the local-time form in which Mail returns dates, so expected values can be fixed UTC
// seconds in any time zone.
int64_t UnixOf(DATE date) {
  SYSTEMTIME local;
  VariantTimeToSystemTime(date, &local);
  SYSTEMTIME utc;
  qp::sys::LocalTimeToSystemTime(&local, &utc);
  return qp::sys::SystemTimeToUnixSeconds(&utc);
}

TEST_F(MailTest, LoadParsesNothingAndEachLevelRunsOncePerLoad) {
  ComPtr<IMail> mail;
  ASSERT_EQ(qp::frame::CreateObject<CMail>(nullptr, IID_IMail, mail.put_void()), S_OK);
  auto* object = static_cast<CMail*>(mail.get());
  Var raw = Var::Bytes("Subject: one\r\nFrom: a@b\r\n\r\nbody\r\n");
  ASSERT_EQ(mail->Load(raw.v), S_OK);
  EXPECT_EQ(object->HeaderParseRuns(), 0u);
  Var content;
  ASSERT_EQ(mail->get_Content(&content.v), S_OK);
  EXPECT_EQ(object->HeaderParseRuns(), 0u) << "Content hands out the raw bytes only";
  // The first header property runs the header level; From and Priority then reuse its result, and
  // the body level stays untouched.
  EXPECT_EQ(Subject(mail.get()), "one");
  ComPtr<IMailAddress> from;
  mail->get_From(from.put());
  LONG priority = 0;
  mail->get_Priority(&priority);
  EXPECT_EQ(object->HeaderParseRuns(), 1u);
  EXPECT_EQ(object->BodyParseRuns(), 0u);
  BSTR text = nullptr;
  mail->get_TextBody(&text);
  Take(text);
  mail->get_HtmlBody(&text);
  Take(text);
  EXPECT_EQ(object->HeaderParseRuns(), 1u);
  EXPECT_EQ(object->BodyParseRuns(), 1u);
  ASSERT_EQ(mail->Load(raw.v), S_OK);
  EXPECT_EQ(Subject(mail.get()), "one");
  // The counter adds up over loads: the second Load discards the parsed state even for the same
  // bytes, so the next read makes it 2.
  EXPECT_EQ(object->HeaderParseRuns(), 2u);
}

TEST_F(MailTest, HeaderLevelTable) {
  // Addresses are written as name|address and a list is joined with semicolons. Without a Reply-To
  // field, replyTo repeats From.
  struct Case {
    const char* header;
    const char* subject;
    const char* from;
    const char* replyTo;
    const char* to;
  };
  // A comma inside quotes does not split the list, and a semicolon separates like a comma.
  // Repeated To fields are gathered, while the last of two Subject fields wins. Raw 8-bit text is
  // decoded with the charset of Content-Type, so B1 in iso-8859-2 becomes U+0105, or with that of
  // an encoded subject, so F0 in koi8-r becomes U+041F. A comment with a blank in it stays in the
  // address; one without becomes the name, parentheses included.
  const Case cases[] = {
      {"From: \"Doe, John\" <j@d>\r\nTo: a@b, \"Q, R\" <q@r>; c@d\r\n", "", "Doe, John|j@d", "Doe, John|j@d",
       "|a@b;Q, R|q@r;|c@d"},
      {"Reply-To: =?utf-8?B?w6k=?= <r@s>\r\nFrom: f@g\r\n", "", "|f@g", "\xC3\xA9|r@s", ""},
      {"From: x@y (Xavier)\r\nTo: x@y (Xavier Z)\r\nCc: c@c\r\n", "", "(Xavier)|x@y", "(Xavier)|x@y",
       "|x@y (Xavier Z)"},
      {"From: Xavier Z x@y\r\nTo: a@a\r\nTo: b@b\r\nSubject: first\r\nSubject: second\r\n", "second",
       "Xavier Z|x@y", "Xavier Z|x@y", "|a@a;|b@b"},
      {"Content-Type: text/plain; charset=iso-8859-2\r\nFrom: \xB1 <a@a>\r\nSubject: \xB1\r\n", "\xC4\x85",
       "\xC4\x85|a@a", "\xC4\x85|a@a", ""},
      {"Subject: =?koi8-r?B?8NLJ18XU?=\r\nFrom: \xF0 <k@k>\r\n", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82",
       "\xD0\x9F|k@k", "\xD0\x9F|k@k", ""},
      {"Subject: folded\r\n line\r\n", "folded line", "|", "|", ""},
      {"", "", "|", "|", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    auto mail = Loaded(std::string(c.header) + "\r\nbody\r\n");
    EXPECT_EQ(Subject(mail.get()), c.subject);
    ComPtr<IMailAddress> from;
    ComPtr<IMailAddress> replyTo;
    ComPtr<IAddressCollection> to;
    ASSERT_EQ(mail->get_From(from.put()), S_OK);
    ASSERT_EQ(mail->get_ReplyTo(replyTo.put()), S_OK);
    ASSERT_EQ(mail->get_ToList(to.put()), S_OK);
    EXPECT_EQ(NameAndAddress(from.get()), c.from);
    EXPECT_EQ(NameAndAddress(replyTo.get()), c.replyTo);
    EXPECT_EQ(Addresses(to.get()), c.to);
    ComPtr<IAddressCollection> again;
    mail->get_ToList(again.put());
    EXPECT_EQ(again.get(), to.get()) << "the list is made once per load";
  }
}

TEST_F(MailTest, PriorityAndReportTable) {
  struct Case {
    const char* header;
    LONG priority;
    bool report;
  };
  // A leading digit decides: 2 gives 1 and 5 stays 5. The word High also gives 1, and a blank or
  // absent value gives 3. A report is recognised by the multipart/report type or by a known
  // subject phrase; "Delivery" alone is not enough.
  const Case cases[] = {
      {"X-Priority: 2 (High)\r\n", 1, false},
      {"X-Priority: 5 (Lowest)\r\n", 5, false},
      {"X-Priority: 3\r\n", 3, false},
      {"X-Priority: High\r\n", 1, false},
      {"X-Priority:   \r\n", 3, false},
      {"Content-Type: multipart/report; report-type=delivery-status\r\n", 3, true},
      {"Subject: Delivery Status Notification (Failure)\r\n", 3, true},
      {"Subject: failure notice\r\n", 3, true},
      {"Subject: Delivery\r\n", 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    auto mail = Loaded(std::string(c.header) + "\r\n");
    LONG priority = 0;
    // 7 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so a getter that leaves the value
    // alone fails the check.
    VARIANT_BOOL report = 7;
    EXPECT_EQ(mail->get_Priority(&priority), S_OK);
    EXPECT_EQ(mail->get_IsReport(&report), S_OK);
    EXPECT_EQ(priority, c.priority);
    EXPECT_EQ(report, c.report ? VARIANT_TRUE : VARIANT_FALSE);
  }
}

TEST(MailDates, Rfc822DateTable) {
  struct Case {
    const char* text;
    int64_t unix;  // -1: does not parse
  };
  const int64_t jan1 = 1546336800;  // 2019-01-01 10:00:00 UTC
  // The zone offset is subtracted to reach UTC: 10:00 at -0500 is 15:00, hence jan1 + 5 * 3600,
  // and 10:00 at +0130 is 08:30, hence jan1 - 90 * 60. No zone counts as UTC. Two-digit years up
  // to 49 mean 20xx and from 50 on 19xx. Text before a semicolon is skipped, as in a Received
  // field. Seconds are required, and days are checked against the month and leap year.
  const Case cases[] = {
      {"Tue, 1 Jan 2019 10:00:00 -0500", jan1 + 5 * 3600},
      {"1 Jan 2019 15:00:00 +0000", jan1 + 5 * 3600},
      {"Tue 1 Jan 2019 09:00:00 CST", jan1 + 5 * 3600},
      {"1 Jan 19 15:00:00 GMT", jan1 + 5 * 3600},
      {"1 Jan 2019 10:00 +0000", -1},
      {"from a by b; Tue, 1 Jan 2019 10:00:00 +0000", jan1},
      {"1 Jan 2019 10:00:00 CDT", jan1 + 5 * 3600},
      {"1 Jan 2019 10:00:00 EST", jan1 + 5 * 3600},
      {"1 Jan 2019 10:00:00 EDT", jan1 + 4 * 3600},
      {"1 Jan 2019 10:00:00 MST", jan1 + 7 * 3600},
      {"1 Jan 2019 10:00:00 MDT", jan1 + 6 * 3600},
      {"1 Jan 2019 10:00:00 PST", jan1 + 8 * 3600},
      {"1 Jan 2019 10:00:00 PDT", jan1 + 7 * 3600},
      {"1 Jan 2019 10:00:00 UT", jan1},
      {"1 Jan 2019 10:00:00 Z", jan1},
      {"1 Jan 2019 10:00:00", jan1},
      {"1 Jan 2019 10:00:00 +0130", jan1 - 90 * 60},
      {"1 Jan 49 10:00:00 +0000", 2493108000},
      {"1 Jan 50 10:00:00 +0000", -1},  // 1950: before the epoch
      {"1 Jan 99 10:00:00 +0000", 915184800},
      {"32 Jan 2019 10:00:00 +0000", -1},
      {"31 Apr 2019 10:00:00 +0000", -1},
      {"29 Feb 2019 10:00:00 +0000", -1},
      {"1 Jan 2019 24:00:00 +0000", -1},
      {"1 Jan 2019 10:60:00 +0000", -1},
      {"1 Jan 2019 10:00:61 +0000", -1},
      {"1 Jan 2019 10:00:00 +9900", -1},
      {"1 Foo 2019 10:00:00 +0000", -1},
      {"", -1},
      {"Tuesday", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SYSTEMTIME local = {};
    // The parser returns local time whatever zone the text names, so the result is converted back
    // before comparing.
    const bool ok = qp::message::ParseRfc822Date(c.text, local);
    EXPECT_EQ(ok, c.unix >= 0);
    if (!ok || c.unix < 0) continue;
    SYSTEMTIME utc;
    qp::sys::LocalTimeToSystemTime(&local, &utc);
    EXPECT_EQ(qp::sys::SystemTimeToUnixSeconds(&utc), c.unix);
  }
  SYSTEMTIME local;
  EXPECT_FALSE(qp::message::ParseRfc822Date(nullptr, local));
  EXPECT_FALSE(qp::message::ParseRfc822Date((std::string(200, ' ') + "1 Jan 2019 10:00:00").c_str(), local));
}

TEST_F(MailTest, DatesFallBack) {
  auto dated = Loaded("Date: Tue, 1 Jan 2019 10:00:00 +0000\r\nReceived: from a; 2 Jan 2019 10:00:00 +0000\r\n\r\n");
  auto undated = Loaded("Date: someday\r\n\r\n");
  DATE sent = 0;
  DATE received = 0;
  dated->get_SentDate(&sent);
  dated->get_ReceivedDate(&received);
  EXPECT_EQ(UnixOf(sent), 1546336800);
  EXPECT_EQ(UnixOf(received), 1546336800 + 86400);
  // The current time is taken on both sides of the call, so the fallback can be checked as a range
  // without a fixed clock.
  const int64_t before = time(nullptr);
  undated->get_SentDate(&sent);
  const int64_t after = time(nullptr);
  EXPECT_GE(UnixOf(sent), before);
  EXPECT_LE(UnixOf(sent), after);
  undated->get_ReceivedDate(&received);
  EXPECT_GE(UnixOf(received), UnixOf(sent)) << "no Received field: the sent date";
}

TEST(MailHeaderHelpers, LinesFieldsAndRecipients) {
  std::string value;
  // The last match wins, and the search ends at the blank line, so neither "a" nor "c" is
  // returned.
  EXPECT_TRUE(qp::message::CollectHeaderLines("Content-Type: a\r\nContent-Type: b\r\n\r\nContent-Type: c\r\n",
                                              "Content-Type", value));
  EXPECT_EQ(value, "b");
  EXPECT_FALSE(qp::message::CollectHeaderLines("X: a\r\n\r\n", "Content-Type", value));
  EXPECT_TRUE(qp::message::IsHeaderLine("Subject: x"));
  // A field name has no blank in it and is limited in length: the 15 characters of Final-Recipient
  // pass, 24 do not.
  EXPECT_FALSE(qp::message::IsHeaderLine("Dear John: x"));
  EXPECT_TRUE(qp::message::IsHeaderLine("Final-Recipient: rfc822; a@b"));
  EXPECT_FALSE(qp::message::IsHeaderLine((std::string(24, 'a') + ": x").c_str()));
  EXPECT_FALSE(qp::message::IsHeaderLine(""));
  std::vector<std::string> list;
  // The folded line is joined with a single blank, the text after each colon is kept with its
  // rfc822 prefix, and the last line counts without a line end.
  qp::message::ParseReportRecipients("Final-Recipient: rfc822; a@b\r\n\tc\r\nOriginal-Recipient: rfc822;d@e", list);
  EXPECT_EQ(list, (std::vector<std::string>{"rfc822; a@b c", "rfc822;d@e"}));
}

TEST_F(MailTest, LineToHeaderItemKeepsTheValueAsWritten) {
  auto item = qp::message::LineToHeaderItem("X-A: 1");
  ASSERT_TRUE(item);
  BSTR key = nullptr;
  BSTR value = nullptr;
  item->get_HeaderKey(&key);
  item->get_HeaderValue(&value);
  EXPECT_EQ(Take(key), "X-A");
  EXPECT_EQ(Take(value), " 1");
  EXPECT_FALSE(qp::message::LineToHeaderItem("no colon"));
}

TEST_F(MailTest, LoadFailuresAndClear) {
  auto mail = Loaded("Subject: old\r\n\r\n");
  Var tag(42);
  ASSERT_EQ(mail->put_Tag(tag.v), S_OK);
  // VARIANT_TRUE is -1, so a plain 1 is stored as false.
  ASSERT_EQ(mail->put_RemoveDoubleDot(1), S_OK);
  VARIANT_BOOL flag = 7;
  mail->get_RemoveDoubleDot(&flag);
  EXPECT_EQ(flag, VARIANT_FALSE) << "only VARIANT_TRUE counts as true";
  mail->put_RemoveDoubleDot(VARIANT_TRUE);
  mail->put_IsDetectHtmlCharset(VARIANT_TRUE);
  Var number(5);
  // A failed Load still drops the old message, which the empty subject below shows.
  EXPECT_EQ(mail->Load(number.v), static_cast<HRESULT>(0x80070057));
  EXPECT_NE(ErrorDescription().find("[DATA]"), std::string::npos);
  EXPECT_EQ(Subject(mail.get()), "");
  EXPECT_EQ(mail->LoadFile(nullptr, VARIANT_FALSE), static_cast<HRESULT>(0x80070057));
  Bstr missing("/nonexistent/dir/mail.eml");
  EXPECT_EQ(mail->LoadFile(missing, VARIANT_FALSE), static_cast<HRESULT>(0x80070002));
  EXPECT_NE(ErrorDescription().find("[Mail.LoadFile]"), std::string::npos);
  // Clear empties the message but keeps the host's settings: Tag and the two flags come back
  // unchanged, while Priority is at its default 3.
  ASSERT_EQ(mail->Clear(), S_OK);
  Var kept;
  mail->get_Tag(&kept.v);
  EXPECT_EQ(kept.v.vt, VT_I4);
  EXPECT_EQ(kept.v.lVal, 42);
  mail->get_RemoveDoubleDot(&flag);
  EXPECT_EQ(flag, VARIANT_TRUE);
  mail->get_IsDetectHtmlCharset(&flag);
  EXPECT_EQ(flag, VARIANT_TRUE);
  LONG priority = 0;
  mail->get_Priority(&priority);
  EXPECT_EQ(priority, 3);
  BSTR version = nullptr;
  mail->get_Version(&version);
  EXPECT_EQ(Take(version), "5.3.6.3");
  BSTR text = nullptr;
  ASSERT_EQ(mail->Html2Text(nullptr, &text), S_OK);
  EXPECT_EQ(Take(text), "");
}

TEST_F(MailTest, LoadFileLateAndWhole) {
  TempDir dir;
  struct Case {
    size_t size;
    size_t headerEnd;
    VARIANT_BOOL late;
    size_t kept;
  };
  // Late loading keeps just the header of a big enough file. By this table 4095 bytes are read
  // whole, while 10000 bytes keep 300; a late value of 1 is not VARIANT_TRUE and reads everything.
  // With a 5000-byte header, 600000 bytes are read whole but 2 MiB are not. Rows with kept below
  // size also run the deletion check at the end of the loop.
  const Case cases[] = {
      {4095, 300, VARIANT_TRUE, 4095},    {10000, 300, VARIANT_TRUE, 300},
      {10000, 300, 1, 10000},             {2 * 1048576, 5000, VARIANT_TRUE, 5000},
      {600000, 5000, VARIANT_TRUE, 600000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " " + std::to_string(c.headerEnd));
    std::string raw = "Subject: s\r\n";
    // Pads the header to end exactly at headerEnd. The Subject line takes 12 bytes and the pad
    // line's own text 9, so for 300 the filler is 279 long and the first CRLF CRLF starts at 298.
    raw += "X-Pad: " + std::string(c.headerEnd - raw.size() - 9, 'p') + "\r\n";
    raw += "\r\n";
    raw += std::string(c.size - raw.size(), 'b');
    ASSERT_EQ(raw.find("\r\n\r\n"), c.headerEnd - 2);
    WriteFile(dir.file("m.eml"), raw);
    auto mail = New<IMail>(CLSID_Mail, IID_IMail);
    Bstr name(dir.file("m.eml").c_str());
    ASSERT_EQ(mail->LoadFile(name, c.late), S_OK);
    EXPECT_EQ(Subject(mail.get()), "s");
    auto* object = static_cast<CMail*>(mail.get());
    (void)object;
    Var content;
    ASSERT_EQ(mail->get_Content(&content.v), S_OK);
    EXPECT_EQ(BytesOf(content.v).size(), raw.size()) << "Content loads a late body first";
    if (c.kept != c.size) {
      // Needs a second object, since the first has its body by now. Deleting the file before
      // Content is read makes the late load fail, which shows that the file is opened again by
      // name: an open descriptor would still read it after unlink.
      auto again = New<IMail>(CLSID_Mail, IID_IMail);
      ASSERT_EQ(again->LoadFile(name, c.late), S_OK);
      unlink(dir.file("m.eml").c_str());
      Var gone;
      EXPECT_EQ(again->get_Content(&gone.v), static_cast<HRESULT>(0x80070002));
      EXPECT_EQ(Subject(again.get()), "") << "a failed late load leaves the object cleared";
    }
  }
}

TEST_F(MailTest, FilesAboveTheOffsetRangeAreRefused) {
  TempDir dir;
  const std::string path = dir.file("huge.eml");
  const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  // 0x80000000 is one more than a signed 32-bit offset can hold. The braces reject narrowing, so
  // this does not compile where off_t has 32 bits.
  ASSERT_EQ(::ftruncate(fd, off_t{0x80000000}), 0);  // sparse: nothing is written
  ::close(fd);
  auto mail = New<IMail>(CLSID_Mail, IID_IMail);
  Bstr name(path.c_str());
  // 0x800700DF is the HRESULT of ERROR_FILE_TOO_LARGE. The object stays empty, so Content succeeds
  // with VT_EMPTY.
  EXPECT_EQ(mail->LoadFile(name, VARIANT_FALSE), static_cast<HRESULT>(0x800700DF));
  EXPECT_NE(ErrorDescription().find("[Mail.LoadFile]"), std::string::npos);
  Var content;
  EXPECT_EQ(mail->get_Content(&content.v), S_OK);
  EXPECT_EQ(content.v.vt, VT_EMPTY);
}

// Nothing to expand or convert is no failure: hosts call these on every
// message, and the message stays as it was.
TEST_F(MailTest, TnefMembersOnAMessageWithoutTnefSucceed) {
  const std::string plain = "Subject: s\r\n\r\nBody.\r\n";
  // Both parts carry the TNEF type in different letter case, but their one-letter bodies are no
  // TNEF streams, so there is nothing to convert.
  const std::string twoParts =
      "Subject: s\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
      "--b\r\nContent-Type: application/ms-tnef\r\n\r\nx\r\n"
      "--b\r\nContent-Type: application/MS-TNEF\r\n\r\ny\r\n--b--\r\n";
  for (const std::string& raw : {plain, twoParts}) {
    auto mail = Loaded(raw);
    EXPECT_EQ(mail->DecodeTNEF(), S_OK);
    EXPECT_EQ(mail->DecodeTNEFEx(), S_OK);
    Var content;
    ASSERT_EQ(mail->get_Content(&content.v), S_OK);
    ASSERT_EQ(content.v.vt, VT_ARRAY | VT_UI1);
    EXPECT_EQ(content.v.parray->rgsabound[0].cElements, raw.size());
  }
}

TEST_F(MailTest, RtfToHtmlWithoutBytesSucceeds) {
  auto mail = Loaded("Subject: s\r\n\r\n");
  Var nothing;
  Var empty("");
  for (Var* data : {&nothing, &empty}) {
    // An out parameter counts as uninitialised, so the member sets it to null without freeing the
    // old string. The second pointer keeps that string reachable for the test to free.
    BSTR stale = SysAllocString(u"stale");
    BSTR html = stale;
    EXPECT_EQ(mail->RTFToHTML(data->v, &html), S_OK);
    EXPECT_EQ(html, nullptr);
    SysFreeString(stale);
  }
  BSTR html = nullptr;
  EXPECT_EQ(mail->RTFToHTML(Var("{\\rtf1 x}").v, &html), S_OK);
  EXPECT_NE(html, nullptr);
  SysFreeString(html);
}

TEST_F(MailTest, DispatchIdsOfTheFixedMembers) {
  auto mail = Loaded("");
  // Callers bound by number depend on these ids, so renumbering a member breaks them even when its
  // name stays.
  const std::pair<const char*, DISPID> fixed[] = {{"SaveAs", 3},         {"Decrypt", 5},  {"GetReport", 6},
                                                  {"RemoveAttachment", 9}, {"VerifySignature", 10},
                                                  {"IsEncrypted", 17},  {"IsSigned", 19}, {"UpdateHeader", 31},
                                                  {"Update", 49}};
  for (const auto& [name, id] : fixed) {
    std::u16string wide = U16(name);
    LPOLESTR names[] = {wide.data()};
    DISPID dispid = 0;
    ASSERT_EQ(mail->GetIDsOfNames(IID_NULL, names, 1, 0, &dispid), S_OK) << name;
    EXPECT_EQ(dispid, id) << name;
  }
  EXPECT_EQ(GetTextByName(mail.get(), "Version"), "5.3.6.3");
}

}  // namespace
}  // namespace qp::test
