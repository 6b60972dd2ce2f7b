// The body level: body choice, attachments and their offsets, boundary
// matching, transfer and charset decoding, the depth limit, and the
// conversion of uuencoded messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/message/message_fixture.h"

namespace qp::test {
namespace {

// The tests here put a raw message together as text, load it through IMail and compare what the
// getters give. Mostly ReadAll gathers that in one go: both bodies, the format number, the
// alternative flag and the attachments with their offsets. Expected offsets are found by searching
// the raw text, so a change to the sample parts moves them along. The remaining tests look at
// single getters, at object identity and at what is left after Clear.
class MimeTest : public MessageTest {
 protected:
  // EXPECT is used because ASSERT works only in functions that return void. After a failed load
  // the caller still gets the object, and its own checks fail next.
  ComPtr<IMail> Loaded(const std::string& raw) {
    auto mail = New<IMail>(CLSID_Mail, IID_IMail);
    Var bytes = Var::Bytes(raw);
    EXPECT_EQ(mail->Load(bytes.v), S_OK);
    return mail;
  }
};

struct Read {
  std::string text, html;
  // No test expects -1, so a getter that leaves the value untouched is noticed.
  LONG format = -1;
  bool alternative = false;
  std::vector<std::string> parts;  // attachments: "StartIndex:bytes"
};

// The results of the calls are not checked; a getter that fails shows up as an empty or default
// value in the comparison.
Read ReadAll(IMail* mail) {
  Read r;
  BSTR text = nullptr;
  mail->get_TextBody(&text);
  r.text = Take(text);
  mail->get_HtmlBody(&text);
  r.html = Take(text);
  mail->get_OriginalBodyFormat(&r.format);
  VARIANT_BOOL alt = 0;
  mail->get_HasAlternativeBody(&alt);
  // VARIANT_TRUE is -1, so an answer of 1 would count as false here.
  r.alternative = alt == VARIANT_TRUE;
  ComPtr<IAttachmentCollection> list;
  mail->get_AttachmentList(list.put());
  LONG count = 0;
  list->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IAttachment> a;
    list->get_Item(i, a.put());
    LONG start = 0;
    a->get_StartIndex(&start);
    Var encoded;
    a->get_EncodedContent(&encoded.v);
    // The encoded content is the part as it stands in the message: boundary line, header and
    // undecoded body.
    r.parts.push_back(std::to_string(start) + ":" + BytesOf(encoded.v));
  }
  return r;
}

// Each part gets a boundary line in front and a line break behind. That break belongs to the part,
// which is why "plain" is read back as "plain\r\n". The preamble and epilogue must turn up in no
// body and no attachment. Nested parts need a boundary other than b, or the outer one would cut
// them.
std::string Multipart(const std::string& type, const std::vector<std::string>& parts, const std::string& b = "B") {
  std::string out = "Content-Type: " + type + "; boundary=\"" + b + "\"\r\n\r\npreamble\r\n";
  for (const std::string& p : parts) out += "--" + b + "\r\n" + p + "\r\n";
  return out + "--" + b + "--\r\nepilogue\r\n";
}

const std::string kText = "Content-Type: text/plain\r\n\r\nplain";
const std::string kHtml = "Content-Type: text/html\r\n\r\n<b>x</b>";
const std::string kPdf = "Content-Type: application/pdf; name=a.pdf\r\n\r\nPDF";

TEST_F(MimeTest, BodyChoiceTable) {
  struct Case {
    const char* what;
    std::string raw;
    std::string text;  // "*": made from the HTML
    std::string html;  // "*": made from the text
    LONG format;
    bool alternative;
    size_t attachments;
  };
  const std::string alt = "Content-Type: multipart/alternative; boundary=\"I\"\r\n\r\n--I\r\n" + kText +
                          "\r\n--I\r\n" + kHtml + "\r\n--I--\r\n";
  const std::string related = "Content-Type: multipart/related; boundary=\"R\"\r\n\r\n--R\r\n" + kHtml +
                              "\r\n--R\r\nContent-Type: image/png\r\nContent-ID: <i>\r\n\r\nPNG\r\n--R--\r\n";
  // Format is 1 for text, 2 for HTML, 3 for both and 0 for no body. The flag for an alternative is
  // independent of it: in mixed(text, alternative) the first text is already the body, so the
  // format is 1, the flag is true and both leaves of the alternative become attachments. In the
  // last row the image ends the choice, so the HTML behind it is the second attachment and not the
  // body.
  const Case cases[] = {
      {"alternative", Multipart("multipart/alternative", {kText, kHtml}), "plain\r\n", "<b>x</b>\r\n", 3, true, 0},
      {"mixed text+pdf", Multipart("multipart/mixed", {kText, kPdf}), "plain\r\n", "*", 1, false, 1},
      {"mixed(alternative, pdf)", Multipart("multipart/mixed", {alt, kPdf}), "plain\r\n", "<b>x</b>\r\n", 3, true, 1},
      {"mixed(text, alternative)", Multipart("multipart/mixed", {kText, alt}), "plain\r\n", "*", 1, true, 2},
      {"alternative(text, related)", Multipart("multipart/alternative", {kText, related}), "plain\r\n", "<b>x</b>\r\n", 3,
       true, 1},
      {"no Content-Type", "Subject: s\r\n\r\nwhole body\r\n", "whole body\r\n", "*", 1, false, 0},
      {"single pdf", "Content-Type: application/pdf; name=a.pdf\r\n\r\nPDF", "", "", 0, false, 1},
      {"single named text", "Content-Type: text/plain; name=a.txt\r\n\r\nnamed\r\n", "named\r\n", "*", 1, false, 0},
      {"only html", "Content-Type: text/html\r\n\r\n<p>hi</p>", "*", "<p>hi</p>", 2, false, 0},
      {"no boundary line", "Content-Type: multipart/mixed; boundary=Z\r\n\r\njust text\r\n", "just text\r\n", "*", 1,
       false, 0},
      {"image after text stops the choice", Multipart("multipart/mixed", {kText, "Content-Type: image/png\r\n\r\nP", kHtml}),
       "plain\r\n", "*", 1, false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto mail = Loaded(c.raw);
    const Read r = ReadAll(mail.get());
    EXPECT_EQ(r.format, c.format);
    EXPECT_EQ(r.alternative, c.alternative);
    EXPECT_EQ(r.parts.size(), c.attachments);
    // A body made from the other one has no fixed wording in the table. Text made from HTML only
    // has to be there; HTML made from text must contain its first four characters, "plai" for
    // "plain\r\n".
    if (c.text != "*") {
      EXPECT_EQ(r.text, c.text);
    } else {
      EXPECT_FALSE(r.text.empty());
    }
    if (c.html != "*") {
      EXPECT_EQ(r.html, c.html);
    } else if (!c.text.empty()) {
      EXPECT_NE(r.html.find(c.text.substr(0, 4)), std::string::npos);
    }
  }
}

TEST_F(MimeTest, BodyHeadersComeFromTheChosenHtmlPart) {
  auto mail = Loaded(Multipart("multipart/alternative", {kText, kHtml}));
  ComPtr<IHeaderCollection> headers;
  ASSERT_EQ(mail->get_BodyHeaders(headers.put()), S_OK);
  LONG count = 0;
  headers->get_Count(&count);
  // The block has two lines but gives one item: the boundary line has no colon and runs into the
  // Content-Type line, so it ends up at the front of that key.
  ASSERT_EQ(count, 1);
  ComPtr<IHeaderItem> item;
  headers->Item(0, item.put());
  BSTR key = nullptr;
  BSTR value = nullptr;
  item->get_HeaderKey(&key);
  item->get_HeaderValue(&value);
  EXPECT_EQ(Take(key).rfind("--B", 0), 0u) << "the part's header text starts with its boundary line";
  EXPECT_EQ(Take(value), "text/html");
  ComPtr<IHeaderCollection> again;
  mail->get_BodyHeaders(again.put());
  // Here the second call gives the same object, unlike get_AttachmentList, which makes a new one.
  EXPECT_EQ(again.get(), headers.get());
}

TEST_F(MimeTest, LateBodyIsLoadedForTheBodyLevel) {
  TempDir dir;
  // The 5000 bytes of filling belong to the PDF part and push the closing line far behind the
  // header.
  std::string raw = "Subject: late\r\nContent-Type: multipart/mixed; boundary=B\r\n\r\n--B\r\n" + kText +
                    "\r\n--B\r\n" + kPdf + std::string(5000, 'x') + "\r\n--B--\r\n";
  WriteFile(dir.file("late.eml"), raw);
  auto mail = New<IMail>(CLSID_Mail, IID_IMail);
  Bstr name(dir.file("late.eml").c_str());
  ASSERT_EQ(mail->LoadFile(name, VARIANT_TRUE), S_OK);
  const Read r = ReadAll(mail.get());
  EXPECT_EQ(r.text, "plain\r\n");
  ASSERT_EQ(r.parts.size(), 1u);
  // The digits before the colon are the StartIndex, which counts from the start of the file with
  // the message header included. The search takes the PDF's header along because "--B\r\n" alone
  // would find the text part first.
  EXPECT_EQ(r.parts[0].substr(0, r.parts[0].find(':')), std::to_string(raw.find("--B\r\n" + kPdf)));
}

TEST_F(MimeTest, ClearKeepsTheLastBodyAnswers) {
  auto mail = Loaded(Multipart("multipart/alternative", {kText, kHtml}));
  // This read has to come before Clear: it makes the component work out the answers that the test
  // then expects to outlive it. Afterwards format 3 no longer means that a body can be read.
  ReadAll(mail.get());
  ASSERT_EQ(mail->Clear(), S_OK);
  const Read r = ReadAll(mail.get());
  EXPECT_TRUE(r.alternative);
  EXPECT_EQ(r.format, 3);
  EXPECT_EQ(r.text, "");
  EXPECT_TRUE(r.parts.empty());
}

TEST_F(MimeTest, AttachmentsArrayPassesRemoveDoubleDotOn) {
  auto mail = Loaded(Multipart("multipart/mixed", {kText, kPdf}));
  mail->put_RemoveDoubleDot(VARIANT_TRUE);
  ComPtr<IAttachmentCollection> list;
  mail->get_AttachmentList(list.put());
  ComPtr<IAttachment> first;
  list->get_Item(0, first.put());
  // 7 is neither VARIANT_TRUE nor VARIANT_FALSE, so a getter that writes nothing fails the check
  // below.
  VARIANT_BOOL flag = 7;
  first->get_RemoveDoubleDot(&flag);
  EXPECT_EQ(flag, VARIANT_FALSE) << "AttachmentList leaves the attachments as they are";
  Var array;
  ASSERT_EQ(mail->get_Attachments(&array.v), S_OK);
  // The array holds VARIANTs, each with an IDispatch pointer, so IAttachment has to be asked for
  // by QueryInterface.
  ASSERT_EQ(array.v.vt, VT_ARRAY | VT_VARIANT);
  LONG index = 0;
  Var element;
  ASSERT_EQ(SafeArrayGetElement(array.v.parray, &index, &element.v), S_OK);
  ASSERT_EQ(element.v.vt, VT_DISPATCH);
  ComPtr<IAttachment> a;
  ASSERT_EQ(element.v.pdispVal->QueryInterface(IID_IAttachment, a.put_void()), S_OK);
  a->get_RemoveDoubleDot(&flag);
  EXPECT_EQ(flag, VARIANT_TRUE);
  ComPtr<IAttachmentCollection> other;
  mail->get_AttachmentList(other.put());
  // The first collection is still held, so its address cannot have been used again and the
  // comparison means something.
  EXPECT_NE(other.get(), list.get()) << "a new collection on every call";
}

TEST_F(MimeTest, AttachmentOffsetsAndBytes) {
  const std::string raw = Multipart("multipart/mixed", {kText, kPdf});
  const Read r = ReadAll(Loaded(raw).get());
  ASSERT_EQ(r.parts.size(), 1u);
  const size_t start = raw.find("--B\r\n" + kPdf);
  const size_t close = raw.find("--B--");
  // The range goes from the boundary line in front of the part to the next boundary line. With
  // these samples start is 97 and close is 152, so the attachment has 55 bytes: 5 for "--B\r\n",
  // 48 for the part and 2 for the line break.
  EXPECT_EQ(r.parts[0], std::to_string(start) + ":" + raw.substr(start, close - start));
  EXPECT_EQ(raw.substr(close - 2, 2), "\r\n") << "the part ends with the line break before the closing line";

  // Without a multipart there is no boundary line, so the offset is 0 and the range is the whole
  // message with its header.
  const Read single = ReadAll(Loaded("Content-Type: application/pdf; name=a.pdf\r\n\r\nPDF").get());
  ASSERT_EQ(single.parts.size(), 1u);
  EXPECT_EQ(single.parts[0], "0:Content-Type: application/pdf; name=a.pdf\r\n\r\nPDF");
}

TEST_F(MimeTest, BoundaryMatching) {
  // Case-insensitive; a delimiter followed by other text is no boundary line.
  const std::string raw = "Content-Type: multipart/mixed; boundary=\"AbC\"\r\n\r\n--abc\r\n" + kText +
                          "\r\n--abcdef\r\nstill text\r\n--ABC\r\n" + kPdf + "\r\n--abc--\r\n";
  const Read r = ReadAll(Loaded(raw).get());
  EXPECT_EQ(r.text, "plain\r\n--abcdef\r\nstill text\r\n");
  ASSERT_EQ(r.parts.size(), 1u);
  // A missing closing line: the last part runs to the end.
  const std::string open = "Content-Type: multipart/mixed; boundary=B\r\n\r\n--B\r\n" + kText + "\r\n--B\r\n" + kPdf;
  const Read o = ReadAll(Loaded(open).get());
  ASSERT_EQ(o.parts.size(), 1u);
  // Nothing follows the part here, not even a line break, so its last bytes are the content
  // itself.
  EXPECT_EQ(o.parts[0].substr(o.parts[0].size() - 3), "PDF");
  // A boundary at the very end of the buffer is never read past.
  const Read end = ReadAll(Loaded("Content-Type: multipart/mixed; boundary=B\r\n\r\n--B").get());
  EXPECT_EQ(end.parts.size(), 0u);
}

TEST_F(MimeTest, TransferAndCharsetTable) {
  struct Case {
    std::string header;
    // Bodies with zero bytes are built with an explicit length; a plain literal would end at the
    // first zero.
    std::string body;
    std::string text;
  };
  // The line break before the closing line is part of the body, so most results end in CRLF.
  // Base64 ignores it, and the two rows with a byte order mark expect none either, nor the odd
  // last byte "!". In the quoted-printable row =41 becomes A and the = at the line's end joins the
  // lines, which gives "aAb". An unknown encoding leaves the text as it is, a zero byte in text
  // becomes a space, and a repeated escape sequence adds nothing.
  const Case cases[] = {
      {"Content-Transfer-Encoding: BASE64", "aGVsbG8=", "hello"},
      {"Content-Transfer-Encoding: 8bit", "a=41", "a=41\r\n"},
      {"Content-Transfer-Encoding: x-other", "a=41", "a=41\r\n"},
      {"Content-Transfer-Encoding: quoted-printable", "a=41=\r\nb", "aAb\r\n"},
      {"Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit", "\xEF\xBB\xBFhey", "hey\r\n"},
      {"Content-Type: text/plain; charset=us-ascii", "\xE9", "\xC3\xA9\r\n"},  // the message's code page, 1252
      {"Content-Type: text/plain; charset=iso-8859-2", "\xB1", "\xC4\x85\r\n"},
      {"Content-Type: text/plain", std::string("a\0b", 3), "a b\r\n"},
      {"Content-Type: text/plain; charset=utf-16", std::string("\xFF\xFEh\0i\0!", 7), "hi"},
      {"Content-Type: text/plain; charset=unicodeFEFF", std::string("\xFE\xFF\0h\0i", 6), "hi"},
      {"Content-Type: text/plain; charset=iso-2022-jp", "\x1b$B\x1b$BF|\x1b(B!", "\xE6\x97\xA5!\r\n"},
      {"Content-Type: text/plain; charset=iso-2022-jp", "\x1b$BF|K\\\x1b(B", "\xE6\x97\xA5\xE6\x9C\xAC\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    // The default type is added only when the row brings none. Otherwise the part would have two
    // Content-Type fields, and the first would hide the charset under test.
    const std::string raw = "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=B\r\n\r\n--B\r\n" +
                            (c.header.find("Content-Type") == std::string::npos ? "Content-Type: text/plain\r\n"
                                                                                 : std::string()) +
                            c.header + "\r\n\r\n" + c.body + "\r\n--B--\r\n";
    EXPECT_EQ(ReadAll(Loaded(raw).get()).text, c.text);
  }
}

TEST_F(MimeTest, NestingDeeperThanTheLimitIsReadAsLeaves) {
  std::string raw = "Content-Type: text/plain\r\n\r\ninnermost\r\n";
  // The message grows from the inside out, so b4999 is the outermost boundary and each round wraps
  // everything built so far.
  for (int level = 0; level < 5000; ++level) {
    const std::string b = "b" + std::to_string(level);
    raw = "Content-Type: multipart/mixed; boundary=" + b + "\r\n\r\n--" + b + "\r\n" + raw + "\r\n--" + b + "--\r\n";
  }
  auto mail = Loaded(raw);
  const Read r = ReadAll(mail.get());
  // Read to the bottom, "innermost" would be the text body and there would be no attachment; the
  // single attachment is the multipart at which the descent stops.
  EXPECT_EQ(r.parts.size(), 1u) << "the part at the depth limit is one leaf";
  for (const std::string& p : r.parts) {
    const size_t colon = p.find(':');
    const size_t start = std::stoul(p.substr(0, colon));
    // An entry is "start:bytes", so the bytes number size - colon - 1; "97:ab" gives 5 - 2 - 1 =
    // 2. Offset and length together must stay inside the message.
    EXPECT_LE(start + p.size() - colon - 1, raw.size());
  }
}

TEST_F(MimeTest, UuencodedMessages) {
  // In "#86)C" the # stands for 3 bytes (35 - 32), and the four characters behind it carry 24, 22,
  // 9 and 35, six bits each, which make "abc". The line with the backquote has length zero and
  // ends the data.
  const std::string block = "begin 644 a.txt\r\n#86)C\r\n`\r\nend\r\n";
  struct Case {
    const char* what;
    std::string raw;
    bool converted;
    std::string text;
    std::vector<std::string> names;
  };
  // The rows that are not converted each break one condition: no MIME-Version field, a blank line
  // before the block, "begin" in lower case, and a line break behind "end". With two blocks, the
  // text between and after them becomes attachments of its own, so four entries are expected in
  // message order.
  const Case cases[] = {
      {"one block", "Subject: files\r\n\r\nSee attached.\r\n" + block, true, "See attached.\r\n", {"a.txt"}},
      {"two blocks, text between and after",
       "Subject: f\r\n\r\nfirst\r\n" + block + "between\r\nbegin 600 b.bin\r\n#86)C\r\n`\r\nend\r\nafter\r\n", true,
       "first\r\n", {"a.txt", "between", "b.bin", "after\r\n"}},
      {"MIME-Version present", "MIME-Version: 1.0\r\nSubject: f\r\n\r\nx\r\n" + block, false, "", {}},
      {"begin right after the header", "Subject: f\r\n" + block, false, "", {}},
      {"BEGIN in capitals", "Subject: f\r\n\r\nx\r\nBEGIN 644 a.txt\r\n#86)C\r\n`\r\nend\r\n", false, "", {}},
      {"end without line break", "Subject: f\r\n\r\nx\r\nbegin 644 a.txt\r\n#86)C\r\n`\r\nend", false, "", {}},
      {"zero byte before the block", std::string("Subject: f\r\n\r\nx\0y\r\n", 19) + block, true, "x y\r\n", {"a.txt"}},
      {"hostile name", "Subject: f\r\n\r\nx\r\nbegin 644 a\"b\x01" + std::string(300, 'n') + "\r\n#86)C\r\n`\r\nend\r\n",
       true, "x\r\n", {"a_b_" + std::string(300, 'n')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto mail = Loaded(c.raw);
    const Read r = ReadAll(mail.get());
    Var content;
    mail->get_Content(&content.v);
    const std::string now = BytesOf(content.v);
    // The added header line is the sign that a conversion took place; without one the content must
    // equal the input byte for byte.
    EXPECT_EQ(now.find("X-UUConvertor: Quillpost UU-MIME Convertor\r\n") != std::string::npos, c.converted);
    if (!c.converted) {
      EXPECT_EQ(now, c.raw);
      continue;
    }
    EXPECT_EQ(now.back(), '\n') << "no trailing zero byte";
    EXPECT_EQ(r.text, c.text);
    ComPtr<IAttachmentCollection> list;
    mail->get_AttachmentList(list.put());
    LONG count = 0;
    list->get_Count(&count);
    ASSERT_EQ(static_cast<size_t>(count), c.names.size());
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IAttachment> a;
      list->get_Item(i, a.put());
      BSTR name = nullptr;
      a->get_Name(&name);
      const std::string expected = c.names[static_cast<size_t>(i)];
      // For text kept between blocks the table holds the content instead of a name, so the bytes
      // are compared and the name is not.
      if (expected == "between" || expected == "after\r\n") {
        Var bytes;
        a->get_Content(&bytes.v);
        EXPECT_EQ(BytesOf(bytes.v), expected) << "text around the blocks is kept in its place";
        Take(name);
        continue;
      }
      const std::string got = Take(name);
      // A long name may come back shortened, so only as much of the expected name is compared as
      // was returned. An empty name would pass that way, hence the next check.
      EXPECT_EQ(got, expected.substr(0, got.size()));
      EXPECT_FALSE(got.empty());
      Var bytes;
      a->get_Content(&bytes.v);
      EXPECT_EQ(BytesOf(bytes.v), "abc");
    }
    // Goes from one CRLF to the next and also rejects a lone LF inside a line. The name of 304
    // characters in the last row could not stay whole within the bound of 260.
    for (size_t line = 0, next; (next = now.find("\r\n", line)) != std::string::npos; line = next + 2) {
      EXPECT_LE(next - line, 260u) << "every header line stays within its bound";
      for (size_t i = line; i < next; ++i) EXPECT_NE(now[i], '\n');
    }
  }
}

}  // namespace
}  // namespace qp::test
