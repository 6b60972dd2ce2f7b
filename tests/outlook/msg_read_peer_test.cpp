// What we read from .msg files that @tutao/oxmsg wrote, against what
// @kenjiuno/msgreader reads from the same files.
#include <gtest/gtest.h>

#include "base/header_words.h"
#include "outlook/msg_record.h"
#include "tests/outlook/msg_fixtures.h"

using namespace qp::outlook;
using namespace qp::test;

namespace {

// A failed read is reported but does not stop the test, so the caller goes on with whatever the
// record then holds.
MsgRecord ReadMsgFile(const std::string& path) {
  const std::string bytes = qp::test::ReadFile(path);
  MsgRecord record;
  EXPECT_TRUE(ReadMsg(record, std::vector<uint8_t>(bytes.begin(), bytes.end())));
  return record;
}

// Any type other than "to" and "cc" selects the Bcc list. The reference points into r and is valid
// as long as r is.
const std::vector<MsgAddress>& ListOf(const MsgRecord& r, const std::string& type) {
  return type == "to" ? r.m_To : type == "cc" ? r.m_Cc : r.m_Bcc;
}

}  // namespace

TEST(MsgReadPeerTest, FieldsAsMsgreaderReadsThem) {
  TempDir dir;
  MakeOxmsgFixtures(dir);
  for (const char* name : {"full.msg", "headers.msg", "plain.msg"}) {
    SCOPED_TRACE(name);
    const MsgRecord r = ReadMsgFile(dir.file(name));
    auto peer = MsgreaderFields(dir.file(name));
    // Indexing the map with a missing key creates an empty list, so at(0) throws when the peer
    // reported no such field, instead of comparing against an empty string.
    EXPECT_EQ(peer["subject"].at(0), r.m_Subject);
    EXPECT_EQ(peer["senderName"].at(0), r.m_SenderName);
    EXPECT_EQ(peer["senderEmail"].at(0), r.m_SenderAddress);
    EXPECT_EQ(peer["body"].at(0), r.m_TextBody);
    EXPECT_EQ(peer["html"].at(0), r.m_HtmlBody);
    // The peer reports recipients in one sequence while the record keeps a list per type, so each
    // type has its own counter: to, cc, to are compared with m_To[0], m_Cc[0] and m_To[1].
    std::map<std::string, size_t> seen;
    for (const std::string& line : peer["recipient"]) {
      const std::vector<std::string> p = SplitBar(line);
      const std::vector<MsgAddress>& list = ListOf(r, p[0]);
      const size_t at = seen[p[0]]++;
      ASSERT_LT(at, list.size()) << line;
      EXPECT_EQ(p[1], list[at].name);
      EXPECT_EQ(p[2], list[at].address);
    }
    // The loop walks the peer's recipients, so extra ones on our side show up only in this total.
    EXPECT_EQ(peer["recipient"].size(), r.m_To.size() + r.m_Cc.size() + r.m_Bcc.size());
    ASSERT_EQ(peer["attachment"].size(), r.m_Attachments.size());
    for (size_t i = 0; i < r.m_Attachments.size(); ++i) {
      const std::vector<std::string> p = SplitBar(peer["attachment"][i]);
      const MsgPart& part = r.m_Attachments[i];
      EXPECT_TRUE(FromBase64(p[2]) == std::string(part.content.begin(), part.content.end())) << p[0];
      // A content id marks the attachment as inline. Its part must then name that id and lack the
      // attachment disposition; without an id it is the other way round.
      const bool inline_ = !p[1].empty();
      EXPECT_EQ(inline_, part.text.find("Content-ID: " + p[1] + "\r\n") != std::string::npos) << p[0];
      EXPECT_EQ(!inline_, part.text.find("Content-Disposition: attachment;") != std::string::npos) << p[0];
    }
  }
}

// msgreader hands out attachment names as stored; ours never carry a path.
TEST(MsgReadPeerTest, AttachmentNamesLoseTheirPath) {
  TempDir dir;
  MakeOxmsgFixtures(dir);
  const MsgRecord r = ReadMsgFile(dir.file("full.msg"));
  ASSERT_EQ(3u, r.m_Attachments.size());
  EXPECT_EQ("../../etc/\xC3\xA9vil.txt", SplitBar(MsgreaderFields(dir.file("full.msg"))["attachment"][2])[0]);
  const std::string& text = r.m_Attachments[2].text;
  // The 6 skips name=" itself, so from is the first character of the quoted value.
  const size_t from = text.find("name=\"") + 6;
  std::string name;
  DecodeHeaderWords(text.substr(from, text.find('"', from) - from).c_str(), name, 65001);
  EXPECT_EQ(".._.._etc_\xC3\xA9vil.txt", name);
}
