// The MIME that TNEFToMail writes, as python3's email package reads it.
#include <gtest/gtest.h>

#include "tests/message/message_fixture.h"
#include "tests/outlook/tnef_writer.h"

namespace qp::test {
namespace {

// One line per part: depth, content type, file name, decoded size.
const char kTreeScript[] = R"(
import email, email.policy, sys
msg = email.message_from_bytes(sys.stdin.buffer.read(), policy=email.policy.default)
def walk(part, depth):
    name = part.get_filename() or ''
    size = '' if part.is_multipart() or part.get_content_type() == 'message/rfc822' else len(part.get_payload(decode=True))
    print(depth, part.get_content_type(), name, size)
    if part.get_content_type() == 'message/rfc822':
        for inner in part.get_payload():
            walk(inner, depth + 1)
    elif part.is_multipart():
        for inner in part.iter_parts():
            walk(inner, depth + 1)
print('defects', len(msg.defects))
walk(msg, 0)
)";

// Returns the raw MIME bytes of the converted mail. If no object comes back it returns an empty
// string, so the failure shows up in the caller's comparison instead of a call through null.
std::string Converted(const std::string& stream) {
  ComPtr<IMail> mail;
  EXPECT_EQ(S_OK, CoCreateInstance(CLSID_Mail, nullptr, CLSCTX_INPROC_SERVER, IID_IMail, mail.put_void()));
  ComPtr<IMail> converted;
  Var data = Var::Bytes(stream);
  EXPECT_EQ(S_OK, mail->TNEFToMail(data.v, converted.put()));
  if (!converted) return {};
  Var content;
  converted->get_Content(&content.v);
  return BytesOf(content.v);
}

class MailTnefPeerTest : public MessageTest {};

TEST_F(MailTnefPeerTest, PythonReadsTheSameTree) {
  // The inner message is a complete TNEF stream of its own, with a subject and no body.
  const std::string inner =
      TnefWriter().Message(kAttMsgProps, PropertyListWriter().Str(0x0037, "Inner").Bytes()).Bytes();
  const std::string stream =
      TnefWriter()
          .Message(kAttMsgProps, PropertyListWriter().Str(0x0037, "Outer").Bin(0x1013, "<p>Hi</p>").Bytes())
          .Attachment("a.txt", "abcde", PropertyListWriter().Str(0x3707, "a.txt"))
          .Attachment("p.png", "PNG", PropertyListWriter().Str(0x3707, "p.png").Str(0x3712, "pic@x"))
          .Attachment("Inner", inner, PropertyListWriter().U32(0x3705, 5).Str(0x3001, "Inner").Bin(0x3701, inner))
          .Bytes();
  std::string tree;
  ASSERT_EQ(0, RunProgram({"/usr/bin/python3", "-c", kTreeScript}, Converted(stream), &tree));
  // Containers and the nested message have no size, so their lines end in blanks that must stay:
  // print still separates the empty values. The picture with a content id sits in
  // multipart/related beside the text, a.txt in multipart/mixed, and the inner stream becomes
  // Inner.eml, a message whose own parts are listed one level deeper. A plain text part is written
  // although Outer supplies HTML alone.
  EXPECT_EQ(
      "defects 0\n"
      "0 multipart/mixed  \n"
      "1 multipart/related  \n"
      "2 multipart/alternative  \n"
      "3 text/plain  4\n"
      "3 text/html  9\n"
      "2 image/png p.png 3\n"
      "1 text/plain a.txt 5\n"
      "1 message/rfc822 Inner.eml \n"
      "2 multipart/alternative  \n"
      "3 text/plain  2\n"
      "3 text/html  2\n",
      tree);
}

}  // namespace
}  // namespace qp::test
