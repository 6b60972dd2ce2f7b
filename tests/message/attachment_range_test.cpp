// The attachments a Mail makes read their parts in place, in the Mail's own
// bytes: every member gives what an attachment that a host initialises with
// a copy of the same part gives, on a table of odd parts and on random ones,
// and the attachments go on working once their Mail is gone or reloaded.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "message/attachment_content.h"
#include "message/attachment_headers.h"
#include "message/mime_message.h"
#include "tests/message/message_fixture.h"

namespace qp::test {
namespace {

using namespace std::string_literals;

// Checks attachments by comparison instead of against written-out answers. ExpectSameAsCopies
// loads a message, takes the Mail's attachments, cuts the same parts out with a separate
// MimeMessage, and initialises a fresh attachment with each copy. Everything flattens an
// attachment into one string, so a single comparison covers all the members it reads. The odd
// table and the random generator both feed this comparison; the remaining tests cover lifetime and
// the header rule that decides when in-place reading matches a copy.
class AttachmentRangeTest : public MessageTest {
 public:
  // Failures are recorded with EXPECT_ because the ASSERT_ macros need a function returning void.
  // A missing list leaves the count at 0 and gives an empty vector.
  std::vector<ComPtr<IAttachment>> AttachmentsOf(IMail* mail) {
    ComPtr<IAttachmentCollection> list;
    EXPECT_EQ(mail->get_AttachmentList(list.put()), S_OK);
    std::vector<ComPtr<IAttachment>> out;
    LONG n = 0;
    if (list) list->get_Count(&n);
    for (LONG i = 0; i < n; ++i) {
      ComPtr<IAttachment> a;
      EXPECT_EQ(list->get_Item(i, a.put()), S_OK);
      out.push_back(a);
    }
    return out;
  }
  ComPtr<IMail> Loaded(const std::string& message) {
    ComPtr<IMail> mail = New<IMail>(CLSID_Mail, IID_IMail);
    Var bytes = Var::Bytes(message);
    EXPECT_EQ(mail->Load(bytes.v), S_OK);
    return mail;
  }
};

// Taking the getter as a member pointer lets one helper serve all the string properties. The
// HRESULT is ignored: text starts as null, so a getter that fails without writing still leaves a
// defined value to compare.
std::string Text(IAttachment* a, HRESULT (STDMETHODCALLTYPE IAttachment::*getter)(BSTR*)) {
  BSTR text = nullptr;
  (a->*getter)(&text);
  return Take(text);
}

std::string Bytes(IAttachment* a, HRESULT (STDMETHODCALLTYPE IAttachment::*getter)(VARIANT*)) {
  Var value;
  (a->*getter)(&value.v);
  return BytesOf(value.v);
}

std::string HeaderLines(IAttachment* a) {
  ComPtr<IHeaderCollection> headers;
  a->get_Headers(headers.put());
  return HeaderPairs(headers.get());
}

// Everything a host reads of an attachment, both ways of treating "..".
std::string Everything(IAttachment* a) {
  // -1 is no real index or length, so a getter that writes nothing shows up in the text.
  LONG start = -1;
  LONG length = -1;
  a->get_StartIndex(&start);
  a->get_EncodedContentLen(&length);
  std::string out = "start " + std::to_string(start) + " length " + std::to_string(length);
  out += "\nname " + Text(a, &IAttachment::get_Name) + "\ntype " + Text(a, &IAttachment::get_ContentType);
  out += "\nid " + Text(a, &IAttachment::get_ContentID) + "\ncharset " + Text(a, &IAttachment::get_Charset);
  out += "\nheaders " + HeaderLines(a) + "\nencoded " + Bytes(a, &IAttachment::get_EncodedContent);
  // The setting stays on the object, so the attachment leaves here with RemoveDoubleDot true.
  for (const VARIANT_BOOL dots : {VARIANT_FALSE, VARIANT_TRUE}) {
    a->put_RemoveDoubleDot(dots);
    out += "\ncontent " + Bytes(a, &IAttachment::get_Content);
  }
  return out;
}

// Each attachment of the Mail beside one that a host made of a copy of the
// same part, as the part tree finds it in the message.
void ExpectSameAsCopies(AttachmentRangeTest& test, const std::string& message, const std::string& what) {
  ComPtr<IMail> mail = test.Loaded(message);
  ASSERT_TRUE(mail);
  const std::vector<ComPtr<IAttachment>> attachments = test.AttachmentsOf(mail.get());
  // A parse of its own, with the same code page 1252 that Init gets below, gives the offsets and
  // lengths to cut by.
  const qp::message::MimeMessage tree(message, 1252, {});
  const std::vector<const qp::message::MimePart*>& parts = tree.Bodies().attachments;
  // Must stop here on a mismatch, since the loop indexes parts by the attachment's number. It
  // leaves only this helper, so the caller goes on to its next message.
  ASSERT_EQ(attachments.size(), parts.size()) << what;
  for (size_t i = 0; i < attachments.size(); ++i) {
    IAttachment* own = attachments[i].get();
    // The copy begins at its own byte 0 and cannot know where the part lay in the message; without
    // this offset the "start" values would differ.
    const auto start = static_cast<LONG>(parts[i]->offset);
    Var part = Var::Bytes(message.substr(parts[i]->offset, parts[i]->length));
    ComPtr<IAttachment> copy;
    ASSERT_EQ(CoCreateInstance(CLSID_Attachment, nullptr, CLSCTX_ALL, IID_IAttachment, copy.put_void()), S_OK);
    ASSERT_EQ(copy->Init(part.v, 1252, start, static_cast<LONG>(i)), S_OK);
    EXPECT_EQ(Everything(own), Everything(copy.get())) << what << ", attachment " << i;
  }
}

// Each part brings its own final line break; without one the next "--b" is not at the start of a
// line and is no delimiter. An empty end leaves the multipart unclosed.
std::string Mixed(const std::vector<std::string>& parts, const std::string& end = "--b--\r\n") {
  std::string out = "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n";
  for (const std::string& part : parts) out += "--b\r\n" + part;
  return out + end;
}

// Comes first in the test messages to serve as the text body, leaving the parts after it as
// attachments.
const std::string kText = "Content-Type: text/plain\r\n\r\nbody text\r\n";

struct OddCase {
  const char* what;
  std::string message;
};

// Cases with a zero byte use the s suffix and add '\0' separately, since a plain literal turned
// into a std::string would end at the zero.
const OddCase kOddCases[] = {
    {"base64", Mixed({kText, "Content-Type: application/pdf; name=\"a.pdf\"\r\nContent-Transfer-Encoding: base64"
                             "\r\n\r\nSGVsbG8sIHdvcmxkIQ==\r\nQUJD\r\n"})},
    {"base64 with a zero", Mixed({kText, "Content-Disposition: attachment\r\nContent-Transfer-Encoding: base64"
                                         "\r\n\r\nSGVs"s + '\0' + "bG8=\r\n"})},
    {"quoted-printable and dots",
     Mixed({kText, "Content-Disposition: attachment; filename=q.txt\r\nContent-Transfer-Encoding: quoted-printable"
                   "\r\n\r\nsoft=\r\nbreak =3D\r\n..dot\r\n"})},
    {"uuencoded", Mixed({kText, "Content-Disposition: attachment; filename=u\r\nContent-Transfer-Encoding: x-uue"
                                "\r\n\r\nbegin 644 a\r\n#86)C\r\n`\r\nend\r\n"})},
    {"8bit with zeros", Mixed({kText, "Content-Disposition: attachment\r\nContent-ID: <z@x>\r\n\r\n\xff"s + '\0' +
                                          "\x80\r\n..\r\n"})},
    {"no blank line in the part", Mixed({kText, "Content-Type: application/x; name=n\r\n"})},
    {"a zero in the part's header", Mixed({kText, "Content-Type: image/gif; name=g"s + '\0' + "\r\n\r\nGIF\r\n"})},
    {"empty header", Mixed({kText, "\r\nContent-Type: not a header\r\n"})},
    {"LF only", "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain\n\n"
                "t\n--b\nContent-Disposition: attachment; filename=l\nContent-Transfer-Encoding: base64\n\nQUJD\n"
                "--b--\n"},
    {"no closing boundary", Mixed({kText, "Content-Disposition: attachment; filename=open\r\n\r\nto the end\r\n"}, "")},
    {"no closing boundary, no blank line", Mixed({kText, "Content-Disposition: attachment; filename=o"}, "")},
    {"nested", Mixed({kText, "Content-Type: multipart/related; boundary=\"c\"\r\n\r\n--c\r\nContent-Type: "
                             "image/png; name=in.png\r\nContent-ID: <in>\r\nContent-Transfer-Encoding: base64\r\n\r\n"
                             "iVBORw0K\r\n--c--\r\n"})},
    {"encoded-word name", Mixed({kText, "Content-Disposition: attachment; filename=\"=?utf-8?B?w6nDqQ==?=\"\r\n\r\n"
                                        "x\r\n"})},
};

TEST_F(AttachmentRangeTest, EveryMemberAsOfACopyOnOddParts) {
  for (const OddCase& c : kOddCases) {
    // Guards against an empty comparison: if neither side found an attachment, the counts would
    // match at 0 and the case would pass unchecked.
    EXPECT_FALSE(AttachmentsOf(Loaded(c.message).get()).empty()) << c.what;
    ExpectSameAsCopies(*this, c.message, c.what);
  }
}

// A random part: header lines, a blank line or not, and a body, of bytes
// that the readers treat specially.
std::string RandomPart(std::mt19937& random) {
  static const char* const kFields[] = {"Content-Disposition: attachment; filename=r.bin\r\n",
                                        "Content-Transfer-Encoding: base64\r\n",
                                        "Content-Transfer-Encoding: quoted-printable\r\n",
                                        "Content-Transfer-Encoding: x-uue\r\n",
                                        "Content-Type: application/octet-stream; name=\"r\"\r\n",
                                        "Content-ID: <r>\r\n",
                                        "X-Folded: a\r\n b\r\n"};
  static const char kBytes[] = {'A', 'z', '0', '+', '/', '=', ':', '-', '.', ' ', '\r', '\n', '\0', '\t', '\xe9'};
  // The disposition line is always there, so the part is meant as an attachment whatever the
  // following lines say.
  std::string part = kFields[0];
  // Adds none to three more fields, repeats allowed, so a part can carry two conflicting transfer
  // encodings.
  for (int n = static_cast<int>(random() % 4); n > 0; --n) part += kFields[random() % 7];
  // One part in five gets no blank line here, so its header runs on into the random bytes; of the
  // others, a third get a bare LF.
  if (random() % 5) part += random() % 3 ? "\r\n" : "\n";
  // kBytes is a char array and not a string, so sizeof is exactly the number of listed bytes, and
  // '\0' is drawn only because it is listed.
  for (int n = static_cast<int>(random() % 80); n > 0; --n) part += kBytes[random() % sizeof kBytes];
  // Half the parts get no closing line break, so the next delimiter may be glued to the body and
  // two parts become one. That is fine, as the expected parts come from parsing the result.
  return part + (random() % 2 ? "\r\n" : "");
}

TEST_F(AttachmentRangeTest, EveryMemberAsOfACopyOnRandomParts) {
  // A fixed seed, and the sequence of mt19937 is set by the standard, so a failing round comes
  // back on every run; the printed message allows it to be moved to the odd table.
  std::mt19937 random(20261228);
  for (int round = 0; round < 300; ++round) {
    std::vector<std::string> parts = {kText};
    for (int n = 1 + static_cast<int>(random() % 3); n > 0; --n) parts.push_back(RandomPart(random));
    // About one message in four has no closing boundary.
    const std::string message = Mixed(parts, random() % 4 ? "--b--\r\n" : "");
    ExpectSameAsCopies(*this, message, "round " + std::to_string(round) + ": " + testing::PrintToString(message));
  }
}

TEST_F(AttachmentRangeTest, AttachmentsOutliveTheirMailAndItsNextLoad) {
  const std::string message = Mixed({kText,
                                     "Content-Disposition: attachment; filename=one\r\nContent-Transfer-Encoding: "
                                     "base64\r\n\r\nSGVsbG8=\r\n",
                                     "Content-Disposition: attachment; filename=two\r\n\r\nplain bytes\r\n"});
  ComPtr<IMail> mail = Loaded(message);
  // Taken before the second Load and not read until both Mails are released, so the first read has
  // to work without them.
  std::vector<ComPtr<IAttachment>> kept = AttachmentsOf(mail.get());
  ASSERT_EQ(kept.size(), 2u);
  Var other = Var::Bytes("Subject: other\r\n\r\nno parts\r\n");
  ASSERT_EQ(mail->Load(other.v), S_OK);
  EXPECT_TRUE(AttachmentsOf(mail.get()).empty());
  ComPtr<IMail> second = Loaded(message);
  std::vector<ComPtr<IAttachment>> fromSecond = AttachmentsOf(second.get());
  mail.Reset();
  second.Reset();
  EXPECT_EQ(Bytes(kept[0].get(), &IAttachment::get_Content), "Hello");
  EXPECT_EQ(Text(kept[0].get(), &IAttachment::get_Name), "one");
  EXPECT_EQ(Bytes(kept[1].get(), &IAttachment::get_Content), "plain bytes");
  // A part's range begins at its delimiter line, so the encoded content includes "--b"; the
  // closing "--b--" is outside it.
  EXPECT_EQ(Bytes(fromSecond[1].get(), &IAttachment::get_EncodedContent),
            "--b\r\nContent-Disposition: attachment; filename=two\r\n\r\nplain bytes\r\n");
  // Init by the host replaces the Mail's part with a copy of its own array.
  Var own = Var::Bytes("Content-Disposition: attachment; filename=host\r\n\r\nmine");
  ASSERT_EQ(fromSecond[0]->Init(own.v, 1252, 0, 0), S_OK);
  void* data = nullptr;
  SafeArrayAccessData(own.v.parray, &data);
  // Overwrites "Content-Di" in the host's array. Had Init kept a reference to the array, the
  // disposition field would be unreadable and the name "host" lost.
  std::memset(data, 'z', 10);
  SafeArrayUnaccessData(own.v.parray);
  EXPECT_EQ(Bytes(fromSecond[0].get(), &IAttachment::get_Content), "mine");
  EXPECT_EQ(Text(fromSecond[0].get(), &IAttachment::get_Name), "host");
}

// Where the header's blank line lies within the part, the header text read
// in place, whatever follows the part, is the terminated copy's.
TEST(HeaderEndsWithin, InPlaceHeaderTextIsTheCopysWhereItHolds) {
  const std::vector<std::string> parts = {
      "--b\r\nContent-Type: text/plain\r\n\r\nbody\r\n", "A: 1\n\nLF\n", "A: 1\r\n\r\n", "A: 1\r\n\r",
      "A: 1\r\n", "A"s + '\0' + "\r\n\r\nz", "\r\n\r\nx", "\n\nx", "A: 1\n\r\n", "",
  };
  // Tails that could complete a blank line, add to the header or end the string early, to show
  // whether reading runs past the part.
  const std::vector<std::string> tails = {"\r\n\r\n", "\n\n", "\n", std::string(1, '\0'), "--b--"};
  for (const std::string& part : parts) {
    // Tries every cut, from the empty prefix to the whole part, so the end falls inside each line
    // break as well.
    for (size_t cut = 0; cut <= part.size(); ++cut) {
      const std::string prefix = part.substr(0, cut);
      // The promise goes one way: where the function says no, the texts may differ and nothing is
      // checked.
      if (!qp::message::HeaderEndsWithin(prefix)) continue;
      for (const std::string& tail : tails) {
        const std::string block = prefix + tail;
        EXPECT_EQ(qp::message::PartHeaderText(block.c_str()), qp::message::PartHeaderText(prefix.c_str()))
            << testing::PrintToString(prefix) << " + " << testing::PrintToString(tail);
      }
    }
  }
  // Fixed answers keep the loops above from passing on nothing, as they would if the function said
  // no to everything. The second case shows why a lone final CR is not enough: a following "\n"
  // from outside the part would complete the blank line.
  EXPECT_TRUE(qp::message::HeaderEndsWithin("A: 1\r\n\r\n"));
  EXPECT_FALSE(qp::message::HeaderEndsWithin("A: 1\r\n\r"));
  EXPECT_FALSE(qp::message::HeaderEndsWithin("A: 1\r\n"));
}

}  // namespace
}  // namespace qp::test
