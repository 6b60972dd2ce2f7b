// The MIME core on its own: the part tree over small messages, the header
// scan in place, the body choice and the on-demand decoders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "message/header_scan.h"
#include "message/message_header.h"
#include "message/mime_message.h"
#include "message/mime_tree.h"

namespace qp::message {
namespace {

// Checks the layers below the mail object from the bytes up: the header scan, the tree that cuts a
// message into parts, and MimeMessage, which picks the bodies from that tree and decodes them. A
// part is an offset and a length in the raw text, so it means something only together with the
// string it was read from. The tree tests flatten the parts into strings of type and bytes, so one
// comparison covers their order, types and ranges.
constexpr unsigned kLatin1 = 1252;

// Leaves in order as "type|the bytes of its range".
void Leaves(const std::string& raw, const MimePart& part, std::vector<std::string>& out) {
  // A part without children is a leaf, and that includes the root: a message with a single part
  // gives one leaf with all its bytes. A multipart that was cut is not listed itself, only what
  // lies in it, depth first.
  if (part.children.empty()) out.push_back(part.fields.type + "|" + raw.substr(part.offset, part.length));
  for (const MimePart& child : part.children) Leaves(raw, child, out);
}

std::vector<std::string> LeavesOf(const std::string& raw) {
  MimeTree tree(raw);
  std::vector<std::string> out;
  Leaves(raw, tree.Root(), out);
  return out;
}

// Unlike a helper that wraps parts, this one takes the boundary lines inside the parts argument,
// so a case can leave out the closing line or end its lines with LF.
std::string Multipart(const std::string& boundary, const std::string& parts, const char* eol = "\r\n") {
  return "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"" + eol + eol + parts;
}

TEST(MimeTree, PartTable) {
  // The samples begin with their boundary line and end with a line break because a part's range
  // includes both; they can be used as input and as expected bytes.
  const std::string a = "--B\r\nContent-Type: text/plain\r\n\r\nA\r\n";
  const std::string b = "--B\r\nContent-Type: text/html\r\n\r\n<p>B</p>\r\n";
  const std::string i = "--I\r\nContent-Type: text/plain\r\n\r\ni\r\n";
  const std::string inner = "--B\r\nContent-Type: multipart/alternative; boundary=I\r\n\r\n" + i + "--I--\r\n";
  const std::string lfA = "--B\nContent-Type: text/plain\n\nA\n";
  const std::string lfB = "--B\nContent-Type: image/png\n\nP\n";
  struct Case {
    const char* what;
    std::string raw;
    std::vector<std::string> leaves;
  };
  // A message without a Content-Type has an empty type, so its entry begins with "|". Without a
  // closing line the last part takes "tail" as well. If no boundary line is found, the root is
  // given the type text/plain although its header says multipart/mixed. In the last row "--B--"
  // closes the part without a line break of its own.
  const Case cases[] = {
      {"single part", "Subject: s\r\n\r\nbody\r\n", {"|Subject: s\r\n\r\nbody\r\n"}},
      {"two parts: a range runs to the next boundary line", Multipart("B", a + b + "--B--\r\n"),
       {"text/plain|" + a, "text/html|" + b}},
      {"missing end boundary keeps the last part open", Multipart("B", a + b + "tail"),
       {"text/plain|" + a, "text/html|" + b + "tail"}},
      {"nested multipart", Multipart("B", inner + "--B--\r\n"), {"text/plain|" + i}},
      {"LF line ends", Multipart("B", lfA + lfB + "--B--\n", "\n"), {"text/plain|" + lfA, "image/png|" + lfB}},
      {"no boundary line: the whole message as text/plain", Multipart("B", "just text\r\n"),
       {"text/plain|" + Multipart("B", "just text\r\n")}},
      {"8-bit bytes in a part", Multipart("B", "--B\r\nContent-Type: text/plain\r\n\r\n\xE9\xFF\x80\r\n--B--"),
       {"text/plain|--B\r\nContent-Type: text/plain\r\n\r\n\xE9\xFF\x80\r\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(LeavesOf(c.raw), c.leaves);
  }
}

TEST(MimeTree, BoundaryThatIsAPrefixOfAnotherDoesNotSplitIt) {
  // "--B-x" is a boundary line of "B" as well: the outer scan goes on
  // behind the nested part instead of cutting it.
  const std::string raw = Multipart("B", "--B\r\nContent-Type: multipart/mixed; boundary=\"B-x\"\r\n\r\n"
                                         "--B-x\r\nContent-Type: text/plain\r\n\r\none\r\n"
                                         "--B-x\r\nContent-Type: image/gif\r\n\r\nGIF\r\n--B-x--\r\n"
                                         "--B\r\nContent-Type: text/html\r\n\r\n<p>x</p>\r\n--B--\r\n");
  std::vector<std::string> types;
  // Only the type in front of the first "|" is compared; the ranges do not matter in this case.
  for (const std::string& leaf : LeavesOf(raw)) types.push_back(leaf.substr(0, leaf.find('|')));
  EXPECT_EQ(types, (std::vector<std::string>{"text/plain", "image/gif", "text/html"}));
}

TEST(MimeTree, FieldsAreReadOnceFromTheFirstOccurrence) {
  const std::string raw = Multipart(
      "B", "--B\r\nContent-Type: application/pdf; name=\"r.pdf\"\r\nContent-Type: text/plain\r\n"
           "Content-Transfer-Encoding: base64\r\nContent-Disposition: inline\r\n\r\nAAAA\r\n--B--\r\n");
  MimeTree tree(raw);
  // The fields are read by reference out of the tree, so the tree has to stay alive; at() throws
  // if the message was not cut into parts.
  const MimeFields& f = tree.Root().children.at(0).fields;
  EXPECT_EQ(f.type, "application/pdf; name=\"r.pdf\"");
  EXPECT_EQ(f.name, "r.pdf");
  EXPECT_EQ(f.transferEncoding, "base64");
  EXPECT_EQ(f.disposition, "inline");
  // The name decides although the disposition says inline. Had the second Content-Type been read,
  // the name would be empty.
  EXPECT_TRUE(f.attachment) << "a named part is an attachment";
}

TEST(HeaderScan, FieldsInPlace) {
  // Five lines give three fields: the folded line belongs to Subject, and the line without a colon
  // joins the one behind it.
  const std::string block = "Subject: a\r\n b\r\nX-Empty:\r\nno colon here\r\nTo : t@t\r\n";
  const std::vector<HeaderFieldView> fields = ScanHeaderFields(block);
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(fields[0].name, "Subject");
  // The value is the text as it stands, with the line break and the space of the fold still in it.
  EXPECT_EQ(fields[0].value, "a\r\n b");
  EXPECT_EQ(fields[1].value, "");
  EXPECT_EQ(fields[2].name, "no colon here\r\nTo") << "a line without colon runs into the next colon";
  std::string_view value;
  EXPECT_FALSE(FindHeaderField(block, "To", value)) << "the name must stand right before the colon";
  EXPECT_TRUE(FindHeaderField(block, "subject", value));
  EXPECT_EQ(value, "a\r\n b");
}

TEST(HeaderScan, ViewsStopAtTheBlankLineAndAtAZeroByte) {
  // The length of 28 keeps the zero byte and what follows it in the string. The block and the
  // lookup stop at different places: the block goes on to the blank line, 17 bytes in, while the
  // lookup ends at the zero byte. So B reads "2", and neither the C behind the zero nor the one in
  // the body is found.
  const std::string raw = std::string("A: 1\r\nB: 2\0C: 3\r\n\r\nC: body\r\n", 28);
  const std::string_view block = HeaderBlockOf(raw);
  EXPECT_EQ(block.size(), 17u) << "through the LF of the last line, past the zero byte";
  std::string_view value;
  EXPECT_TRUE(FindHeaderField(block, "B", value));
  EXPECT_EQ(value, "2");
  EXPECT_FALSE(FindHeaderField(block, "C", value));
  EXPECT_EQ(HeaderBlockOf("A: 1\nB: 2\n\nbody").size(), 10u) << "LF only";
}

TEST(MessageHeader, RolesCodePagesAndEightBitText) {
  const std::string raw = "Content-Type: text/plain; charset=iso-8859-2\r\nFrom: \xB1 <a@a>\r\n"
                          "Subject: =?koi8-r?B?8A==?=\r\nTo: \xF0 <k@k>, b@b\r\n\r\n";
  // The code page is carried from field to field, so the order of the lines matters. Content-Type
  // sets iso-8859-2, in which the byte B1 of From is U+0105. The encoded word in Subject then
  // switches to koi8-r, in which the byte F0 of To is U+041F.
  const MessageHeader header = ReadMessageHeader(raw, kLatin1);
  ASSERT_EQ(header.entries.size(), 4u);
  EXPECT_EQ(header.entries[1].role, HeaderRole::kFrom);
  EXPECT_EQ(ReadMailbox(header.entries[1].field.value, header.entries[1].codePage).name, "\xC4\x85");
  EXPECT_EQ(header.subject, "\xD0\x9F");
  EXPECT_EQ(header.entries[3].codePage, 20866u) << "read in the last encoded word's charset";
  const std::vector<Mailbox> to = ReadMailboxList(header.entries[3].field.value, header.entries[3].codePage);
  ASSERT_EQ(to.size(), 2u);
  EXPECT_EQ(to[0].name, "\xD0\x9F");
  EXPECT_EQ(to[1].address, "b@b");
  // The encoded word changes only how later fields are read; the message keeps 28592 from its
  // Content-Type.
  EXPECT_EQ(header.itemCodePage, 28592u);
}

TEST(MimeMessage, BodiesDecodedOnDemand) {
  const std::string raw =
      "MIME-Version: 1.0\r\nContent-Type: multipart/alternative; boundary=A\r\n\r\n"
      "--A\r\nContent-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
      "caf=E9\r\n--A\r\nContent-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n"
      "PHA+w6k8L3A+\r\n--A--\r\n";
  MimeMessage mime(raw, kLatin1, {});
  EXPECT_TRUE(mime.HasAlternative());
  EXPECT_EQ(mime.OriginalBodyFormat(), 3);
  // E9 is read as iso-8859-1 and comes out as UTF-8, with the line break before the boundary line
  // kept. The HTML below ends without one because base64 skips it.
  EXPECT_EQ(mime.TextBody(), "caf\xC3\xA9\r\n");
  EXPECT_EQ(mime.HtmlBody(), "<p>\xC3\xA9</p>");
  EXPECT_EQ(mime.BodyHeader().substr(0, 4), "--A\r") << "the chosen HTML part's block";
  EXPECT_TRUE(mime.Bodies().attachments.empty());
}

TEST(MimeMessage, UuencodedBodyAndAttachmentLeaves) {
  const std::string raw = Multipart(
      "B", "--B\r\nContent-Type: text/plain\r\n\r\nhello\r\n--B\r\nContent-Type: application/octet-stream\r\n"
           "Content-Transfer-Encoding: x-uuencode\r\n\r\nbegin 644 a\r\n#86)C\r\n`\r\nend\r\n--B--\r\n");
  MimeMessage mime(raw, kLatin1, {});
  EXPECT_EQ(mime.TextBody(), "hello\r\n");
  ASSERT_EQ(mime.Bodies().attachments.size(), 1u);
  EXPECT_EQ(mime.Bodies().attachments[0]->fields.transferEncoding, "x-uuencode");
  // The part holds only its place, so the same raw text must be passed again. Finding the leaf
  // does not decode it; this call turns the block into "abc".
  EXPECT_EQ(DecodeBodyText(raw, *mime.Bodies().attachments[0], kLatin1, {}), "abc");
}

TEST(MimeMessage, HtmlOnlyGivesATextBodyAndAnUnreadablePartGivesNoBody) {
  MimeMessage html("Content-Type: text/html\r\n\r\n<b>bold</b>\r\n", kLatin1, {});
  // The format tells what the message had, so it stays 2 even though a text body can be read from
  // the HTML.
  EXPECT_EQ(html.OriginalBodyFormat(), 2);
  EXPECT_EQ(html.TextBody(), "bold");
  const std::string image = Multipart("B", "--B\r\nContent-Type: image/png\r\n\r\nP\r\n--B--\r\n");
  MimeMessage none(image, kLatin1, {});
  EXPECT_EQ(none.OriginalBodyFormat(), 0);
  EXPECT_EQ(none.TextBody(), "");
  EXPECT_EQ(none.HtmlBody(), "");
  // The image has no name, no disposition and no Content-ID, yet it is listed, so a part that
  // cannot be a body is not lost.
  EXPECT_EQ(none.Bodies().attachments.size(), 1u);
}

}  // namespace
}  // namespace qp::message
