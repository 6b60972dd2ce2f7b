// The queue service's packets and the job-value check, without a pipe.
#include "client/queue_packet.h"

#include <gtest/gtest.h>

#include <string>

#include "client/queue_job.h"
#include "platform/com/oleauto.h"

namespace qp::client {
namespace {

// Fixes the wire layout on plain byte strings, with no I/O. Requests are compared with bytes
// written out by hand. A reply is taken apart in the order the client needs it: the twelve-byte
// header, whether a body follows, then the counted text in that body. The job-value check is
// tested here too, on counted strings.
std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

TEST(QueuePacket, RequestsAreBigEndianHeadersWithThePayload) {
  EXPECT_EQ(BuildRequestPacket(kQueueEnd, {}),
            Bytes({0, 0, 0xEF, 0x02, 0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0, 0}));
  EXPECT_EQ(BuildRequestPacket(kQueuePushJob, "ab"),
            Bytes({0, 0, 0xEF, 0x02, 0, 0, 0, 1, 0, 0, 0, 6, 0, 0, 0, 2, 'a', 'b'}));
  std::string big(0x12345, 'j');
  // Covers both length words: 0x12345 characters give a body length of 0x12349. The bytes of each
  // differ, so a wrong byte order would show.
  EXPECT_EQ(BuildRequestPacket(kQueuePushJob, big).substr(8, 8), Bytes({0, 1, 0x23, 0x49, 0, 1, 0x23, 0x45}));
}

TEST(QueuePacket, ReplyHeadersAllowKindsUpToFour) {
  QueueReply reply;
  std::string header = Bytes({0xDE, 0xAD, 0xBE, 0xEF, 0, 0, 0, 4, 0x80, 0, 0, 1});
  EXPECT_TRUE(ParseReplyHeader(reinterpret_cast<const unsigned char*>(header.data()), reply));
  EXPECT_EQ(reply.first, 0xDEADBEEFu);
  EXPECT_EQ(reply.kind, 4u);
  EXPECT_EQ(reply.bodyLength, 0x80000001u);
  EXPECT_FALSE(ReplyHasBody(reply.bodyLength));  // negative as a signed number
  // Byte 7 is the low byte of the kind, which goes from 4 to 5.
  header[7] = 5;
  EXPECT_FALSE(ParseReplyHeader(reinterpret_cast<const unsigned char*>(header.data()), reply));
  EXPECT_FALSE(ReplyHasBody(0));
  EXPECT_TRUE(ReplyHasBody(1));
}

TEST(QueuePacket, BodiesHoldACountedText) {
  // A length of 0xFFFFFFFF plus its own four bytes would wrap to 3 in 32 bits and seem to fit.
  const struct {
    std::string body;
    bool ok;
    std::string text;
  } cases[] = {
      {"", false, ""},
      {Bytes({0, 0, 0}), false, ""},
      {Bytes({0, 0, 0, 0}), true, ""},
      {Bytes({0, 0, 0, 2, 'o', 'k'}), true, "ok"},
      {Bytes({0, 0, 0, 2, 'o', 'k', '!', 0}), true, "ok"},
      {Bytes({0, 0, 0, 3, 'o', 'k'}), false, ""},
      {Bytes({0xFF, 0xFF, 0xFF, 0xFF, 'o', 'k'}), false, ""},
      {Bytes({0, 0, 0, 3, 'a', 0, 'b'}), true, std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    QueueReply reply;
    EXPECT_EQ(ParsePkgBody(c.body, reply), c.ok) << c.body.size();
    EXPECT_EQ(reply.hasText, c.ok);
    EXPECT_EQ(reply.text, c.text);
    if (c.ok) {
      EXPECT_EQ(reply.textLength, c.text.size());
    }
  }
}

TEST(QueueJob, ValuesMustNotBreakTheirLine) {
  // Tabs and characters outside ASCII are accepted; CR, LF and NUL are not, wherever they stand.
  const struct {
    std::u16string text;
    bool ok;
  } cases[] = {
      {u"", true},
      {u"user@example.com", true},
      {u"p\u00e4ss word\t", true},
      {u"a\rb", false},
      {u"a\nb", false},
      {std::u16string(u"a\0b", 3), false},
      {std::u16string(u"\0", 1), false},
  };
  for (const auto& c : cases) {
    BSTR text = SysAllocStringLen(c.text.data(), static_cast<UINT>(c.text.size()));
    EXPECT_EQ(IsQueueJobValue(text), c.ok) << c.text.size();
    SysFreeString(text);
  }
  // A null BSTR counts as an empty string.
  EXPECT_TRUE(IsQueueJobValue(nullptr));
}

}  // namespace
}  // namespace qp::client
