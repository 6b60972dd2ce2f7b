// The message template, read with our own reader.
#include "outlook/msg_template.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "outlook/msg_lookup.h"
#include "outlook/msg_record.h"

using namespace qp::outlook;

TEST(MsgTemplateTest, ReadsAsASentNote) {
  MsgRecord r;
  // The record owns the tree behind m_Root, so r has to outlive the node pointers looked up below.
  ASSERT_TRUE(ReadMsg(r, MsgTemplate()));
  EXPECT_EQ("IPM.Note", r.m_MessageClass);
  EXPECT_EQ(kTemplateSubject, r.m_Subject);
  EXPECT_EQ(kTemplateBody, r.m_TextBody);
  ASSERT_EQ(1u, r.m_To.size());
  EXPECT_EQ(kTemplateRecipientAddress, r.m_To[0].address);
  // Both attachment storages are there; the file one is empty, and a read
  // presents only attachments that carry bytes.
  EXPECT_NE(nullptr, FindMsgChildNode(r.m_Root->m_Children, "__attach_version1.0_#00000000"));
  EXPECT_NE(nullptr, FindMsgChildNode(r.m_Root->m_Children, "__attach_version1.0_#00000001"));
  ASSERT_EQ(1u, r.m_Attachments.size());
  EXPECT_EQ(kTemplateSenderAddress, r.m_SenderAddress);
}

// Checks the template for the properties and storages a writer starts from. A missing property
// reads as empty bytes, and the failure message then gives its id in hex.
TEST(MsgTemplateTest, HoldsWhatTheWriterLooksFor) {
  MsgRecord r;
  ASSERT_TRUE(ReadMsg(r, MsgTemplate()));
  const MsgStorageNode& root = *r.m_Root;
  for (const uint32_t id : {0x0037u, 0x0041u, 0x0042u, 0x0065u, 0x0070u, 0x007Du, 0x0C19u, 0x0C1Au, 0x0C1Du, 0x0C1Fu,
                            0x0E04u, 0x1000u, 0x1009u, 0x8002u, 0x0E1Du})
    EXPECT_FALSE(GetMsgPropertyBinary(root.m_Properties, id).empty()) << std::hex << id;
  // This one is a number held in the entry of the properties stream, so it is read with the
  // integer getter and not as a stream.
  EXPECT_EQ(0x11u, GetMsgPropertyInt(root.m_Properties, 0x0E07));
  EXPECT_NE(nullptr, FindMsgChildNode(root.m_Children, "__nameid_version1.0"));
  const std::vector<uint8_t> id = GetMsgPropertyBinary(root.m_Properties, 0x0C19);
  const std::vector<uint8_t> name = Utf16LeBytes(kTemplateSenderName);
  // The sender's name is embedded in the binary value of 0x0C19 as UTF-16LE, so the test searches
  // for its bytes; std::search returns the end iterator when they are absent.
  EXPECT_NE(std::search(id.begin(), id.end(), name.begin(), name.end()), id.end());
  const MsgStorageNode* recipient = FindMsgChildNode(root.m_Children, "__recip_version1.0_#00000000");
  ASSERT_NE(nullptr, recipient);
  EXPECT_FALSE(GetMsgPropertyBinary(recipient->m_Properties, 0x0FFF).empty());
}
