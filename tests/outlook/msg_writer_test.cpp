// The message template and the writer, read back with our own reader.
#include "outlook/msg_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "outlook/msg_lookup.h"
#include "outlook/msg_template.h"
#include "platform/storage/compound_format.h"

using namespace qp::outlook;
using qp::storage::format::Get32;

namespace {

// Writes a record and reads the bytes back, so the tests look at what a reader gets and not at the
// writer's own state. The returned record holds the tree the tests then walk through m_Root.
// WriteMsg takes its input by non-const reference, so in should not be assumed unchanged
// afterwards.
MsgRecord Written(MsgRecord& in, const std::vector<MsgOutAttachment>& attachments, bool unsent = false) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(WriteMsg(in, attachments, unsent, bytes));
  MsgRecord out;
  EXPECT_TRUE(ReadMsg(out, bytes));
  return out;
}

// Starts from the template, so whatever is not set here keeps the template's value. The sender's
// address is in mixed case to make case folding visible, and the second To recipient has no name
// to exercise the fallback to the address.
MsgRecord Filled() {
  MsgRecord r;
  EXPECT_TRUE(ReadMsgTemplate(r));
  r.m_SenderName = "Ann Example";
  r.m_SenderAddress = "Ann@Example.org";
  r.m_Subject = "Hello \xC3\xA9";
  r.m_TextBody = "Body text";
  r.m_HtmlBody = "<p>Body <b>text</b></p>";
  r.m_TransportHeaders = "From: ann@example.org\r\n\r\n";
  r.m_To = {{"Bob", "bob@example.org"}, {"", "carl@example.org"}};
  r.m_Cc = {{"Dora", "dora@example.org"}};
  r.m_Bcc = {{"Eve", "eve@example.org"}};
  return r;
}

// Returns the first four bytes of the entry's value, or 0xFFFFFFFF when there is no such entry;
// tests also use that value to assert absence.
uint32_t Entry(const MsgStorageNode& node, uint32_t id) {
  const MsgPropertyEntry* e = FindPropertyEntry(FindPropertiesStream(node), id);
  return e ? Get32(e->value) : 0xFFFFFFFF;
}

// Points at the raw stream including its header, where the counters are. The root must hold a
// properties stream, and the pointer is valid only while the root is.
const uint8_t* Header(const MsgStorageNode& root) {
  return FindMsgStream(root.m_Properties, "__properties_version1.0")->m_Data.data();
}

}  // namespace

TEST(MsgWriterTest, RecipientsAreNumberedWithTheirTypes) {
  MsgRecord in = Filled();
  MsgRecord out = Written(in, {});
  const MsgStorageNode& root = *out.m_Root;
  // Numbering runs through To, Cc and Bcc without restarting: two of type 1, then one of type 2
  // and one of type 3.
  const uint32_t types[] = {1, 1, 2, 3};
  for (uint32_t n = 0; n < 4; ++n) {
    char name[40];
    std::snprintf(name, sizeof name, "__recip_version1.0_#%08X", n);
    const MsgStorageNode* recip = FindMsgChildNode(root.m_Children, name);
    ASSERT_NE(nullptr, recip) << name;
    EXPECT_EQ(types[n], Entry(*recip, kPidRecipientType));
    EXPECT_EQ(n, Entry(*recip, 0x3000));
  }
  // Recipients are counted at offsets 8 and 16 of the header, attachments at 12 and 20. Recipients
  // 0 to 3 give 4 in both places.
  EXPECT_EQ(4u, Get32(Header(root) + 8));
  EXPECT_EQ(4u, Get32(Header(root) + 16));
  ASSERT_EQ(2u, out.m_To.size());
  EXPECT_EQ("carl@example.org", out.m_To[1].name);  // no name: the address
  EXPECT_EQ("Bob; carl@example.org", GetMsgPropertyString(root.m_Properties, 0x0E04, 0));
  EXPECT_EQ("Dora", GetMsgPropertyString(root.m_Properties, 0x0E03, 0));
  EXPECT_EQ("Eve", GetMsgPropertyString(root.m_Properties, 0x0E02, 0));
  EXPECT_EQ("Hello \xC3\xA9", out.m_Subject);
  EXPECT_EQ("Ann Example", out.m_SenderName);
  EXPECT_EQ("Ann@Example.org", out.m_SenderAddress);
  const std::vector<uint8_t> key = GetMsgPropertyBinary(root.m_Properties, 0x0C1D);
  // The key is the upper-cased address behind SMTP: with its terminating zero. That is 20
  // characters and one zero byte, hence the explicit length of 21.
  EXPECT_EQ(std::string("SMTP:ANN@EXAMPLE.ORG", 21), std::string(key.begin(), key.end()));
  const std::vector<uint8_t> id = GetMsgPropertyBinary(root.m_Properties, 0x0C19);
  // The binary id carries the address in lower case as UTF-16LE, while the address property above
  // keeps the case it was given.
  const std::vector<uint8_t> lower = Utf16LeBytes("ann@example.org");
  EXPECT_NE(std::search(id.begin(), id.end(), lower.begin(), lower.end()), id.end());
  // The template does carry 0x0041 and 0x8002, so their absence here shows that the writer removed
  // them.
  EXPECT_EQ(nullptr, FindMsgPropertyStream(*out.m_Root, 0x0041));
  EXPECT_EQ(nullptr, FindMsgPropertyStream(*out.m_Root, 0x8002));
}

TEST(MsgWriterTest, WithoutRecipientsTheTemplateDisplayFieldsStay) {
  MsgRecord in = Filled();
  in.m_To.clear(), in.m_Cc.clear(), in.m_Bcc.clear();
  in.m_SenderName.clear();
  in.m_TransportHeaders.clear();
  MsgRecord out = Written(in, {}, true);
  const MsgStorageNode& root = *out.m_Root;
  EXPECT_EQ(nullptr, FindMsgChildNodeByPrefix(root.m_Children, "__recip"));
  EXPECT_EQ(nullptr, FindMsgChildNodeByPrefix(root.m_Children, "__attach"));
  EXPECT_EQ(0u, Get32(Header(root) + 16));
  EXPECT_EQ(0u, Get32(Header(root) + 20));
  // With no recipients to build the display list from, the template's value is left in place.
  EXPECT_EQ(kTemplateRecipientName, GetMsgPropertyString(root.m_Properties, 0x0E04, 0));
  EXPECT_EQ(1u, Entry(root, 0x0E1B));                  // has attachments, as the template
  // A sent message has 0x11 here. Bit 0x01 is gone, 0x08 is added and 0x10 stays.
  EXPECT_EQ(0x18u, Entry(root, 0x0E07));               // unsent, read cleared
  EXPECT_EQ("Ann@Example.org", out.m_SenderName);      // no name: the address
  EXPECT_EQ(nullptr, FindMsgPropertyStream(*out.m_Root, kPidTransportHeaders));
}

TEST(MsgWriterTest, BodyIsUncompressedRtf) {
  MsgRecord in = Filled();
  in.m_HtmlBody.clear();
  MsgRecord out = Written(in, {});
  const std::vector<uint8_t> rtf = GetMsgPropertyBinary(out.m_Root->m_Properties, kPidRtfCompressed);
  // The checks below read up to offset 12, so a shorter value has to stop the test here.
  ASSERT_GE(rtf.size(), 16u);
  // The first size leaves out its own four bytes, the second the whole 16-byte header: 100 bytes
  // of RTF would make a value of 116 bytes with sizes 112 and 100.
  EXPECT_EQ(rtf.size() - 4, Get32(rtf.data()));
  EXPECT_EQ(rtf.size() - 16, Get32(rtf.data() + 4));
  EXPECT_EQ("MELA", std::string(rtf.begin() + 8, rtf.begin() + 12));
  EXPECT_EQ("\r\n}", std::string(rtf.end() - 3, rtf.end()));
  EXPECT_EQ(0x11u, Entry(*out.m_Root, 0x0E07));
  EXPECT_EQ("Body text", out.m_TextBody);
}

TEST(MsgWriterTest, AttachmentsKeepTheirBytesAndTypes) {
  MsgRecord in = Filled();
  // Compound files keep streams under 4096 bytes in the mini stream and larger ones in ordinary
  // sectors, so 7 and 5000 bytes cover both. The zero byte in the first would expose any handling
  // as a C string.
  const std::vector<MsgOutAttachment> attachments = {
      {"doc.pdf", "", "application/pdf", {'%', 'P', 'D', 'F', 0, 1, 2}},
      {"pic.png", "pic@x", "image/png", std::vector<uint8_t>(5000, 0x42)},
  };
  MsgRecord out = Written(in, attachments);
  const MsgStorageNode& root = *out.m_Root;
  for (uint32_t k = 0; k < 2; ++k) {
    char name[40];
    std::snprintf(name, sizeof name, "__attach_version1.0_#%08X", k);
    const MsgStorageNode* a = FindMsgChildNode(root.m_Children, name);
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(attachments[k].content, GetMsgPropertyBinary(a->m_Properties, kPidAttachDataBinary));
    EXPECT_EQ(attachments[k].contentType, GetMsgPropertyString(a->m_Properties, 0x370E, 0));
    EXPECT_EQ(attachments[k].name, GetMsgAttachmentFileName(*a, 0));
    EXPECT_EQ(attachments[k].contentId, GetMsgAttachmentContentId(*a));
    EXPECT_EQ(k, Entry(*a, 0x0E21));
    EXPECT_EQ(k == 1 ? 5u : 0xFFFFFFFF, Entry(*a, 0x3714));  // the inline pattern's flags
  }
  EXPECT_EQ(2u, Get32(Header(root) + 12));
  EXPECT_EQ(2u, Get32(Header(root) + 20));
}
