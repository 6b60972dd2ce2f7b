// One Outlook message being read: its tree, code pages, header texts,
// recipients, date, bodies and attachments as MIME parts.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "outlook/msg_tree.h"
#include "platform/core/win_types.h"

namespace qp::outlook {

struct MsgAddress {
  std::string name;  // UTF-8
  std::string address;
};

// One attachment as a MIME part (header fields, an empty line, base64) and
// the bytes it carries.
struct MsgPart {
  std::string text;
  std::vector<uint8_t> content;
  int32_t index = 0;  // the attachment's position among the message's
};

struct MsgRecord {
  MsgRecord();
  void Clear();

  std::vector<MsgAddress> m_To;
  std::vector<MsgAddress> m_Cc;
  std::vector<MsgAddress> m_Bcc;  // Bcc and every other recipient type
  std::vector<MsgPart> m_Attachments;
  std::string m_SenderName;
  std::string m_SenderAddress;
  std::string m_ReceivedBy;
  std::string m_Subject;
  std::string m_TextBody;
  std::string m_HtmlBody;
  std::string m_TransportHeaders;
  std::string m_MessageClass;
  std::string m_MessageId;
  std::string m_References;
  std::string m_InReplyTo;
  FILETIME m_SentTime;
  FILETIME m_ReceivedTime;
  uint32_t m_Result = 0;  // 0, 1 for bytes that are no compound file, or 87
  std::unique_ptr<storage::Element> m_File;  // the compound file's tree
  std::unique_ptr<MsgStorageNode> m_Root;
  uint32_t m_StringCodePage = 65001;
  uint32_t m_HtmlCodePage = 65001;
};

// Fills record from the bytes of a .msg file; false when they are no
// compound file or its root cannot be walked (the fields then stay empty).
bool ReadMsg(MsgRecord& record, std::span<const uint8_t> bytes);

void ReadMsgCodePages(MsgRecord& record);
void ReadMsgAddresses(MsgRecord& record);
std::string GetMsgSenderAddress(const MsgRecord& record);
std::string GetMsgAttachmentContentId(const MsgStorageNode& node);
// Never holds a path separator: "/" and "\" become "_".
std::string GetMsgAttachmentFileName(const MsgStorageNode& node, uint32_t codePage);

// The body and attachment steps (msg_body.cpp, msg_attachments.cpp).
void ReadMsgBody(MsgRecord& record);
void MsgToMime(MsgRecord& record);
// A standalone .msg file of the embedded message an attachment storage
// holds; empty when there is none or the file has no named-property storage.
std::vector<uint8_t> ExtractEmbeddedMsg(const MsgStorageNode& attachment, const MsgStorageNode& root);

}  // namespace qp::outlook
