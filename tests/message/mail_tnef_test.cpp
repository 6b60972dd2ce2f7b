// The TNEF members of Mail as a host calls them.
#include <gtest/gtest.h>

#include "tests/message/message_fixture.h"
#include "tests/outlook/outlook_peers.h"
#include "tests/outlook/tnef_writer.h"

namespace qp::test {
namespace {

// Builds the sample item most tests here share. Class, id, sent date and one recipient are written
// on each call, the two bodies and the attachment only on request. The tests look for its literal
// values (Plans, Ann, Bo, id1@example, 09:30:05), so a change here has to be carried into their
// expectations.
std::string Stream(bool bodies, bool attachment) {
  TnefWriter w;
  // Building a std::string from a literal drops the terminating zero, so the zero that ends the
  // class and the id in the stream is appended by hand.
  w.Message(kAttMessageClass, std::string("IPM.Note") + '\0')
      .Message(kAttMessageId, std::string("id1@example") + '\0')
      .Date(kAttDateSent, {2024, 1, 2, 9, 30, 5, 2})
      .Recipients({PropertyListWriter().Str(0x3001, "Bo").Str(0x3003, "bo@example.org").U32(0x0C15, 1)});
  PropertyListWriter props;
  props.Str(0x0037, "Plans").Str(0x0C1A, "Ann").Str(0x0C1F, "ann@example.org");
  if (bodies) {
    // The literal 22 below is these 10 characters plus the 12 bytes of the three fields that
    // follow it. The second field follows rtf.size() by itself, but 22 has to be changed by hand
    // with the text.
    const std::string rtf = "{\\rtf1 hi}";
    props.Bin(0x1013, "<p>Hello</p>")
        .Bin(0x1009, U32Bytes(22) + U32Bytes(static_cast<uint32_t>(rtf.size())) + U32Bytes(0x414C454D) +
                         U32Bytes(0) + rtf);
  }
  // The whole list goes out as one attribute, so the optional bodies have to be added before
  // Bytes() is taken.
  w.Message(kAttMsgProps, props.Bytes());
  if (attachment) w.Attachment("a.txt", "abc", PropertyListWriter().Str(0x3707, "a.txt"));
  return w.Bytes();
}

class MailTnefTest : public MessageTest {
 protected:
  ComPtr<IMail> NewMail() { return New<IMail>(CLSID_Mail, IID_IMail); }
  // The getter's HRESULT is not looked at: a getter that leaves the pointer null shows up as
  // "(null)" in the comparison.
  static std::string Text(IMail* mail, HRESULT (STDMETHODCALLTYPE IMail::*getter)(BSTR*)) {
    BSTR text = nullptr;
    (mail->*getter)(&text);
    return Take(text);
  }
  // Gives the attachment names in array order. Any other variant type gives an empty list too, so
  // a caller that expects an empty array has to check vt itself.
  static std::vector<std::string> Names(const VARIANT& array) {
    std::vector<std::string> names;
    if (array.vt != (VT_ARRAY | VT_VARIANT)) return names;
    for (ULONG i = 0; i < array.parray->rgsabound[0].cElements; ++i) {
      LONG at = static_cast<LONG>(i);
      Var element;
      // Copies the element, so the Var holds its own reference to the object and releases it at
      // the end of each pass, while the array keeps its own.
      SafeArrayGetElement(array.parray, &at, &element.v);
      ComPtr<IAttachment> attachment;
      element.v.pdispVal->QueryInterface(IID_IAttachment, attachment.put_void());
      BSTR name = nullptr;
      attachment->get_Name(&name);
      names.push_back(Take(name));
    }
    return names;
  }
};

// The bodies are listed as files ahead of the real attachment. Without the flag the same stream
// yields a.txt alone.
TEST_F(MailTnefTest, ParseTnefHandsOutBodiesOnlyWhenAsked) {
  auto mail = NewMail();
  const std::vector<std::string> asked = {"BODY.HTM", "BODY.RTF", "a.txt"};
  const std::vector<std::string> plain = {"a.txt"};
  for (VARIANT_BOOL withBodies : {VARIANT_TRUE, VARIANT_FALSE}) {
    // A new Var for each pass lets its destructor free the array; reusing one would overwrite the
    // pointer of the previous result.
    Var result;
    ASSERT_EQ(S_OK, mail->ParseTNEF(Var::Bytes(Stream(true, true)).v, withBodies, &result.v));
    EXPECT_EQ(withBodies ? asked : plain, Names(result.v));
  }
  // An item with neither bodies nor attachments still gives an array, one with no elements. The
  // type is compared first because Names cannot tell that from a wrong type.
  Var none;
  ASSERT_EQ(S_OK, mail->ParseTNEF(Var::Bytes(Stream(false, false)).v, VARIANT_TRUE, &none.v));
  EXPECT_EQ(VT_ARRAY | VT_VARIANT, none.v.vt);
  EXPECT_TRUE(Names(none.v).empty());
}

TEST_F(MailTnefTest, UnreadableStreamsFail) {
  auto mail = NewMail();
  Var result;
  EXPECT_EQ(DISP_E_EXCEPTION, mail->ParseTNEF(Var::Bytes("no tnef").v, VARIANT_TRUE, &result.v));
  // GetErrorInfo takes the error object off the thread, so each description has to be read right
  // after the call that set it. The two members word theirs differently, down to the line break at
  // the end of this one.
  EXPECT_EQ("Failed to parse TNEF Stream!\r\n", ErrorDescription());
  ComPtr<IMail> converted;
  EXPECT_EQ(DISP_E_EXCEPTION, mail->TNEFToMail(Var::Bytes("no tnef").v, converted.put()));
  EXPECT_EQ("Failed to parse TNEF stream!", ErrorDescription());
  // A number in place of a byte array is refused with an argument error, not reported as a failed
  // parse.
  EXPECT_EQ(static_cast<HRESULT>(0x80070057), mail->ParseTNEF(Var(LONG{3}).v, VARIANT_TRUE, &result.v));
}

TEST_F(MailTnefTest, TnefToMailGivesTheItemAsAMail) {
  auto mail = NewMail();
  ComPtr<IMail> converted;
  ASSERT_EQ(S_OK, mail->TNEFToMail(Var::Bytes(Stream(false, true)).v, converted.put()));
  ASSERT_TRUE(converted);
  EXPECT_EQ("Plans", Text(converted.get(), &IMail::get_Subject));
  Var content;
  ASSERT_EQ(S_OK, converted->get_Content(&content.v));
  const std::string raw = BytesOf(content.v);
  // The sent time appears with its hour unchanged and a zero offset: 9:30:05 in Stream becomes
  // 09:30:05 +0000.
  EXPECT_NE(std::string::npos, raw.find("Date: Tue, 2 Jan 2024 09:30:05 +0000\r\n")) << raw;
  // One search text for both lines also fixes their order, To directly after From.
  EXPECT_NE(std::string::npos, raw.find("From: \"Ann\" <ann@example.org>\r\nTo: \"Bo\" <bo@example.org>\r\n")) << raw;
  // The stream holds the id without angle brackets; the header has them.
  EXPECT_NE(std::string::npos, raw.find("Message-ID: <id1@example>\r\n")) << raw;
  ComPtr<IAttachmentCollection> list;
  ASSERT_EQ(S_OK, converted->get_AttachmentList(list.put()));
  LONG count = 0;
  list->get_Count(&count);
  EXPECT_EQ(1, count);
}

// Wraps a stream as the second, base64 part of a mixed message. Only the type and name of that
// part vary, as these decide whether DecodeTNEF picks it up.
std::string CarryingTnef(const std::string& stream, const char* type, const char* name) {
  return std::string("Subject: outer\r\nFrom: x@example.org\r\nMIME-Version: 1.0\r\n") +
         "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nText.\r\n" +
         "--b\r\nContent-Type: " + type + "; name=\"" + name + "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
         ToBase64(stream) + "\r\n--b--\r\n";
}

TEST_F(MailTnefTest, DecodeTnefReplacesTheMessageByTheItem) {
  // The first pair is recognised by its type despite an ordinary name, the second by its name, in
  // mixed case, despite a general type.
  for (const auto& [type, name] : {std::pair{"application/ms-tnef", "x.dat"}, {"application/octet-stream", "WinMail.dat"}}) {
    auto mail = NewMail();
    ASSERT_EQ(S_OK, mail->Load(Var::Bytes(CarryingTnef(Stream(true, true), type, name)).v));
    ASSERT_EQ(S_OK, mail->DecodeTNEFEx());
    // The subject stays that of the outer message, not the item's "Plans", while the HTML body and
    // the attachment come from the item.
    EXPECT_EQ("outer", Text(mail.get(), &IMail::get_Subject));
    EXPECT_NE(std::string::npos, Text(mail.get(), &IMail::get_HtmlBody).find("<p>Hello</p>"));
    ComPtr<IAttachmentCollection> list;
    ASSERT_EQ(S_OK, mail->get_AttachmentList(list.put()));
    LONG count = 0;
    list->get_Count(&count);
    // Only a.txt is counted: neither the carrying part nor the bodies remain as attachments.
    EXPECT_EQ(1, count);
  }
  auto other = NewMail();
  // With neither the type nor the name to mark it, the part is left alone: the call still succeeds
  // and the content stays the same byte for byte.
  const std::string raw = CarryingTnef(Stream(true, true), "application/octet-stream", "x.dat");
  ASSERT_EQ(S_OK, other->Load(Var::Bytes(raw).v));
  EXPECT_EQ(S_OK, other->DecodeTNEF());
  Var content;
  ASSERT_EQ(S_OK, other->get_Content(&content.v));
  EXPECT_EQ(raw, BytesOf(content.v));
}

TEST_F(MailTnefTest, EmbeddedItemsBecomeMessageParts) {
  const std::string inner = Stream(false, false);
  PropertyListWriter props;
  // The inner item is a complete stream of its own, given both as the attachment's data and as a
  // property.
  props.U32(0x3705, 5).Str(0x3001, "Inner").Bin(0x3701, inner);
  const std::string outer = TnefWriter().Attachment("Inner", inner, props).Bytes();
  auto mail = NewMail();
  ComPtr<IMail> converted;
  ASSERT_EQ(S_OK, mail->TNEFToMail(Var::Bytes(outer).v, converted.put()));
  Var content;
  converted->get_Content(&content.v);
  const std::string raw = BytesOf(content.v);
  // The part is named after the subject of the inner item, "Plans", and not after the attachment's
  // own name, "Inner".
  EXPECT_NE(std::string::npos, raw.find("Content-Type: message/rfc822;\r\n\tname=\"Plans.eml\"")) << raw;
  EXPECT_NE(std::string::npos, raw.find("Subject: Plans\r\n")) << raw;
}

TEST_F(MailTnefTest, ContactsCarryTheirVCard) {
  const std::string stream = TnefWriter()
                                 .Message(kAttMessageClass, std::string("IPM.Contact") + '\0')
                                 .Message(kAttMsgProps, PropertyListWriter().Str(0x0037, "Ann").Bytes())
                                 .Bytes();
  auto mail = NewMail();
  ComPtr<IMail> converted;
  ASSERT_EQ(S_OK, mail->TNEFToMail(Var::Bytes(stream).v, converted.put()));
  Var content;
  converted->get_Content(&content.v);
  const std::string raw = BytesOf(content.v);
  EXPECT_NE(std::string::npos, raw.find("Content-Type: multipart/mixed;")) << raw;
  // The line breaks and tabs of the folded headers belong to the expected text, so a change in
  // folding fails here as well.
  EXPECT_NE(std::string::npos, raw.find("Content-Type: text/vcard; charset=\"utf-8\";\r\n\tname=\"Ann.vcf\"\r\n"
                                        "Content-Disposition: attachment;\r\n\tfilename=\"Ann.vcf\"\r\n"))
      << raw;
}

// The calendar text of a converted item (its base64 part decoded), unfolded.
std::string CalendarOf(const std::string& raw) {
  // Without a calendar part the result is empty, so the searches for expected lines in the caller
  // fail instead of reading some other part.
  const size_t part = raw.find("Content-Type: text/calendar; charset=\"utf-8\"; method=");
  if (part == std::string::npos) return {};
  const size_t body = raw.find("\r\n\r\n", part) + 4;
  std::string calendar = FromBase64(raw.substr(body, raw.find("\r\n--", body) - body));
  // A fold is three characters, CR LF and a space. After erasing one the search goes on at the
  // same position, where the joined text now begins.
  for (size_t at = calendar.find("\r\n "); at != std::string::npos; at = calendar.find("\r\n ", at)) {
    calendar.erase(at, 3);
  }
  return calendar;
}

TEST_F(MailTnefTest, MeetingLinesComeFromTheCarryingMail) {
  PropertyListWriter props;
  // The item names Ann as its sender, yet the lines below expect Boss, Cy and di, who occur only
  // in the loaded mail.
  props.Str(0x0070, "Review").NamedBin(0x0003, "uid1").Str(0x0C1A, "Ann").Str(0x0C1F, "ann@example.org");
  const struct {
    const char* messageClass;
    std::vector<std::string> lines;
  } cases[] = {
      {"IPM.Schedule.Meeting.Request",
       {"METHOD:REQUEST\r\n", "ORGANIZER;CN=Boss:MAILTO:boss@example.org\r\n",
        "PARTSTAT=NEEDS-ACTION;RSVP=TRUE;CN=Cy:MAILTO:cy@example.org", "CN=di@example.org:MAILTO:di@example.org"}},
      {"IPM.Schedule.Meeting.Resp.Neg", {"METHOD:REPLY\r\n", "ATTENDEE;PARTSTAT=DECLINED;CN=Boss:MAILTO:boss@exam"}},
  };
  for (const auto& c : cases) {
    const std::string stream = TnefWriter()
                                   .Message(kAttMessageClass, std::string(c.messageClass) + '\0')
                                   .Message(kAttMsgProps, props.Bytes())
                                   .Bytes();
    auto mail = NewMail();
    // Boss, the sender of this mail, is the organizer of a request but the answering attendee of a
    // reply. The second recipient has no display name, so its address serves as CN.
    ASSERT_EQ(S_OK, mail->Load(Var::Bytes("From: Boss <boss@example.org>\r\nTo: Cy <cy@example.org>, "
                                          "di@example.org\r\nSubject: s\r\n\r\nx\r\n").v));
    Text(mail.get(), &IMail::get_Subject);  // parses the header fields
    ComPtr<IMail> converted;
    ASSERT_EQ(S_OK, mail->TNEFToMail(Var::Bytes(stream).v, converted.put()));
    Var content;
    converted->get_Content(&content.v);
    const std::string calendar = CalendarOf(BytesOf(content.v));
    for (const std::string& line : c.lines) EXPECT_NE(std::string::npos, calendar.find(line)) << calendar;
    // Both sides are truth values: a request must have an ORGANIZER line, and a class containing
    // "Resp" must not.
    EXPECT_EQ(std::string(c.messageClass).find("Resp") == std::string::npos,
              calendar.find("ORGANIZER") != std::string::npos);
  }
}

}  // namespace
}  // namespace qp::test
