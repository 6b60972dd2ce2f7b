/*
 * Builds small .msg trees in memory, serializes them with the compound-file writer and checks what
 * the reader makes of them. Most tests go through Read and look at the finished record; the ones
 * on properties streams and attachment names load a single storage with ReadMsgStorage and query
 * the node directly. Each tree holds just the properties its case needs, so a missing property is
 * part of the test. The code page test sets the process-wide ANSI code page before it reads,
 * because one of its cases depends on it.
 */
#include "outlook/msg_record.h"

#include <gtest/gtest.h>

#include "outlook/msg_lookup.h"
#include "platform/sys/codepage.h"
#include "tests/outlook/msg_builder.h"

using namespace qp::outlook;
using namespace qp::test;

namespace {

// The result of ReadMsg is dropped, so a failed read shows up only through the record's fields.
MsgRecord Read(const std::vector<uint8_t>& file) {
  MsgRecord record;
  ReadMsg(record, file);
  return record;
}

// The number is written as eight upper-case hex digits, so 10 would become #0000000A.
qp::storage::Element Recipient(int n, std::vector<qp::storage::Element> props) {
  char name[40];
  std::snprintf(name, sizeof name, "__recip_version1.0_#%08X", n);
  return MsgStorage(name, std::move(props));
}

qp::storage::Element AttachmentStorage(int n, std::vector<qp::storage::Element> props) {
  char name[40];
  std::snprintf(name, sizeof name, "__attach_version1.0_#%08X", n);
  return MsgStorage(name, std::move(props));
}

}  // namespace

// Type 1 goes to To and 2 to Cc, while 3, 0 and a missing type all land in Bcc. For an EX
// recipient the address in 0x39FE replaces 0x3003 when it looks like a mail address; "no-at-sign"
// does not, so the /O= form stays.
TEST(MsgRecordTest, RecipientTypesAndExchangeAddresses) {
  const MsgRecord r = Read(MsgFile({
      Recipient(0, {Properties(8, {{0x0C15, 3, 1}}), Unicode(0x3001, "To One"), Unicode(0x3002, "SMTP"),
                    Unicode(0x3003, "one@example.com")}),
      Recipient(1, {Properties(8, {{0x0C15, 3, 2}}), Unicode(0x3002, "EX"), Unicode(0x3003, "/O=ORG/CN=TWO"),
                    Unicode(0x39FE, "two@example.com")}),
      Recipient(2, {Properties(8, {{0x0C15, 3, 3}}), Unicode(0x3002, "EX"), Unicode(0x3003, "/O=ORG/CN=THREE"),
                    Unicode(0x39FE, "no-at-sign")}),
      Recipient(3, {Properties(8, {{0x0C15, 3, 0}}), Unicode(0x3003, "zero@example.com")}),
      Recipient(4, {Unicode(0x3003, "none@example.com")}),
  }));
  ASSERT_EQ(1u, r.m_To.size());
  EXPECT_EQ("To One", r.m_To[0].name);
  EXPECT_EQ("one@example.com", r.m_To[0].address);
  ASSERT_EQ(1u, r.m_Cc.size());
  EXPECT_EQ("two@example.com", r.m_Cc[0].address);
  // Within one list the recipients keep the order of their storages: numbers 2, 3 and 4 become 0,
  // 1 and 2.
  ASSERT_EQ(3u, r.m_Bcc.size());
  EXPECT_EQ("/O=ORG/CN=THREE", r.m_Bcc[0].address);
  EXPECT_EQ("zero@example.com", r.m_Bcc[1].address);
  EXPECT_EQ("none@example.com", r.m_Bcc[2].address);
}

TEST(MsgRecordTest, CodePagesOfEightBitStrings) {
  qp::sys::SetACPForTesting(1252);
  struct Case {
    std::vector<Entry> entries;
    const char* subject;  // "\xC3\xA9" in the file
    uint32_t html;
  };
  // The same two bytes C3 A9 are read three ways. With 0x3FDE at 65001 they are one UTF-8 letter,
  // even though 0x3FFD says 1252. Without entries the ANSI page 1252 makes two characters of them,
  // which take four bytes in UTF-8. Under 1251 the first byte is a Cyrillic letter, hence D0 93.
  // The HTML code page follows the entries and is 65001 when there are none.
  const std::vector<Case> cases = {
      {{{0x3FFD, 3, 1252}, {0x3FDE, 3, 65001}}, "\xC3\xA9", 65001},
      {{}, "\xC3\x83\xC2\xA9", 65001},          // the system ANSI code page
      {{{0x3FFD, 3, 1251}}, "\xD0\x93\xC2\xA9", 1251},
  };
  for (const Case& c : cases) {
    const MsgRecord r = Read(MsgFile({Properties(32, c.entries), Ansi(0x0037, "\xC3\xA9")}));
    EXPECT_EQ(c.subject, r.m_Subject);
    EXPECT_EQ(c.html, r.m_HtmlCodePage);
  }
}

TEST(MsgRecordTest, SenderAddressFallbacks) {
  struct Case {
    std::vector<qp::storage::Element> props;
    const char* want;
  };
  const std::vector<Case> cases = {
      {{Unicode(0x0C1E, "smtp"), Unicode(0x0C1F, "a@example.com")}, "a@example.com"},
      {{Unicode(0x0C1E, "EX"), Unicode(0x0C1F, "/O=X"), Unicode(0x0E28, "id\x01name\x01" "b@example.com")},
       "b@example.com"},
      {{Unicode(0x0C1E, "EX"), Unicode(0x0C1F, "/O=X"), Unicode(0x3FFA, "c@example.com")}, "c@example.com"},
      {{Unicode(0x0C1E, "EX"), Unicode(0x0C1F, "/O=X"), Unicode(0x0E29, "d@example.com")}, "/O=X"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, Read(MsgFile(c.props)).m_SenderAddress);
}

TEST(MsgRecordTest, NamesCompareWithoutCaseAndDatesComeFromEntries) {
  qp::storage::Element subject = Unicode(0x0037, "Upper");
  subject.name = U16("__SUBSTG1.0_0037001F");
  // A time of type 0x40 sits in the entry itself and has no stream of its own. Its low 32 bits,
  // D9E4F380, must come out as dwLowDateTime and the high ones as dwHighDateTime.
  const MsgRecord r = Read(MsgFile({subject, Properties(32, {{0x3007, 0x40, 0x01DA6ED6D9E4F380ull}})}));
  EXPECT_EQ("Upper", r.m_Subject);
  EXPECT_EQ(0xD9E4F380u, r.m_SentTime.dwLowDateTime);
  EXPECT_EQ(0x01DA6ED6u, r.m_SentTime.dwHighDateTime);
}

// The header is 32 bytes in a top-level message and 8 in an attachment, so the storage kind passed
// to ReadMsgStorage decides where entries begin. The last stream is 8 + 16 = 24 bytes: one entry,
// found at offset 8.
TEST(MsgRecordTest, PropertiesStreamsNoLongerThanTheirHeaderHaveNoEntries) {
  MsgStorageNode node;
  const qp::storage::Element top = MsgStorage("Root Entry", {Properties(32, {})});
  ASSERT_TRUE(ReadMsgStorage(node, "root", kMsgMessage, &top));
  EXPECT_TRUE(FindPropertiesStream(node).empty());
  const qp::storage::Element att = MsgStorage("a", {Properties(8, {})});
  ASSERT_TRUE(ReadMsgStorage(node, "a", kMsgAttachment, &att));
  EXPECT_TRUE(FindPropertiesStream(node).empty());
  const qp::storage::Element one = MsgStorage("a", {Properties(8, {{0x0E21, 3, 7}})});
  MsgStorageNode withEntry;
  ASSERT_TRUE(ReadMsgStorage(withEntry, "a", kMsgAttachment, &one));
  EXPECT_EQ(7u, GetMsgPropertyInt(withEntry.m_Properties, 0x0E21));
}

TEST(MsgRecordTest, AttachmentNames) {
  // An embedded message is a storage, not a stream, under property 3701 with type 000D. The outer
  // properties belong to the attachment, the inner ones to the message inside it.
  const auto embedded = [](std::vector<qp::storage::Element> outer, std::vector<qp::storage::Element> inner) {
    outer.push_back(MsgStorage("__substg1.0_3701000D", std::move(inner)));
    return AttachmentStorage(0, std::move(outer));
  };
  struct Case {
    qp::storage::Element storage;
    const char* want;
  };
  // The order of preference is 0x3707, 0x3704, 0x3001 and, for an embedded message, the subject
  // inside it. Both kinds of slash become underscores. Embedded messages get .msg appended, even
  // when no name was found.
  const std::vector<Case> cases = {
      {AttachmentStorage(0, {Unicode(0x3707, "long/name.txt"), Unicode(0x3704, "short.txt")}), "long_name.txt"},
      {AttachmentStorage(0, {Unicode(0x3704, "short.txt"), Unicode(0x3001, "display")}), "short.txt"},
      {AttachmentStorage(0, {Unicode(0x3001, "..\\display")}), ".._display"},
      {embedded({Unicode(0x3001, "Shown")}, {Unicode(0x0037, "Inner subject")}), "Shown.msg"},
      {embedded({}, {Unicode(0x0037, "Inner subject")}), "Inner subject.msg"},
      {embedded({}, {}), ".msg"},
  };
  for (const Case& c : cases) {
    MsgStorageNode node;
    ASSERT_TRUE(ReadMsgStorage(node, "a", kMsgAttachment, &c.storage));
    EXPECT_EQ(c.want, GetMsgAttachmentFileName(node, 65001));
  }
}

// Input that is no compound file at all gives result 1, and one cut off after its first 1024 bytes
// gives 87. The same record is used for both reads, so the second must replace the result of the
// first.
TEST(MsgRecordTest, BytesThatAreNoMessage) {
  MsgRecord r;
  EXPECT_FALSE(ReadMsg(r, std::vector<uint8_t>(600, 'x')));
  EXPECT_EQ(1u, r.m_Result);
  std::vector<uint8_t> damaged = MsgFile({Unicode(0x0037, "x")});
  damaged.resize(512 + 512);  // the directory is gone
  EXPECT_FALSE(ReadMsg(r, damaged));
  EXPECT_EQ(87u, r.m_Result);
  EXPECT_TRUE(r.m_Subject.empty());
}

TEST(MsgRecordTest, RtfOnlyBodyBecomesHtmlWithItsPicturesFirst) {
  const std::string rtf = "{\\rtf1 Hi {\\pict\\pngblip 89504e47}}";
  std::string value(16, '\0');
  // The value starts with a 16-byte header: the size of all that follows the first field, the RTF
  // size, MELA and four bytes left zero. For these 35 bytes of RTF the sizes are 47 and 35, since
  // 12 header bytes follow the first field.
  const uint32_t sizes[] = {static_cast<uint32_t>(rtf.size() + 12), static_cast<uint32_t>(rtf.size())};
  // Writes both sizes little-endian: i / 4 picks the number and i % 4 its byte.
  for (int i = 0; i < 8; ++i) value[i] = static_cast<char>(sizes[i / 4] >> (8 * (i % 4)));
  value.replace(8, 4, "MELA");
  const MsgRecord r = Read(MsgFile({Binary(0x1009, value + rtf), Unicode(0x1000, "text"),
                                    AttachmentStorage(0, {Unicode(0x3707, "a.txt"), Binary(0x3701, "abc")})}));
  EXPECT_EQ("text", r.m_TextBody);
  EXPECT_NE(std::string::npos, r.m_HtmlBody.find("Hi <img src=\"cid:")) << r.m_HtmlBody;
  ASSERT_EQ(2u, r.m_Attachments.size());
  EXPECT_NE(std::string::npos, r.m_Attachments[0].text.find("image/png"));
  EXPECT_EQ("abc", std::string(r.m_Attachments[1].content.begin(), r.m_Attachments[1].content.end()));
  EXPECT_EQ(1, r.m_Attachments[1].index);  // after the one picture, at the storage's position
}

// Each attached message is one more .msg to load; the chain ends where the
// storages nest deeper than the reader follows.
TEST(MsgRecordTest, EmbeddedMessagesNestToACappedDepth) {
  qp::storage::Element message = MsgStorage("__substg1.0_3701000D", {Properties(24, {}), Unicode(0x0037, "deepest")});
  for (int level = 0; level < 40; ++level) {
    qp::storage::Element attachment = AttachmentStorage(0, {Properties(8, {}), std::move(message)});
    message = MsgStorage("__substg1.0_3701000D", {Properties(24, {}), Unicode(0x0037, "level"), std::move(attachment)});
  }
  message.children.push_back(MsgStorage("__nameid_version1.0", {}));
  std::vector<uint8_t> file = MsgFile(std::move(message.children));
  size_t levels = 0;
  // Each pass reads the attached message's content as a file of its own, until one has no
  // attachment left. The assertion inside keeps the loop finite should the content stop getting
  // shallower.
  for (;; ++levels) {
    MsgRecord r = Read(file);
    if (r.m_Attachments.empty()) break;
    ASSERT_LT(levels, 40u);
    file = r.m_Attachments[0].content;
  }
  // Without a cap the count would be exactly 40, one for each level built above. The range 21 to
  // 39 shows that the chain was cut without tying the test to the exact depth.
  EXPECT_GT(levels, 20u);
  EXPECT_LT(levels, 40u);  // the reader's depth cap cut the chain
}
