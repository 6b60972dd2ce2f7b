/*
 * Reads a .msg file into a MsgRecord. ReadMsg parses the compound file, walks it into the node
 * tree m_Root and then runs four steps that take their values from that tree and store them in the
 * record. Their order matters: the code pages come first because later string reads use them, and
 * the message class is read before ReadMsgBody tests it. Body pictures are added before MsgToMime
 * numbers its attachments from the count already present.
 */
#include "outlook/msg_record.h"

#include <algorithm>
#include <cstring>

#include "outlook/msg_lookup.h"
#include "platform/sys/codepage.h"
#include "platform/sys/time.h"

namespace qp::outlook {
namespace {

FILETIME Now() {
  SYSTEMTIME st;
  qp::sys::GetSystemTime(&st);
  FILETIME ft = {};
  qp::sys::SystemTimeToFileTime(&st, &ft);
  return ft;
}

bool HasAt(const std::string& text) { return text.find('@') != std::string::npos; }

bool IsSmtp(const std::string& type) { return NameEquals(type, "SMTP"); }

void ReadRecipient(MsgRecord& record, const MsgStorageNode& node) {
  const auto& props = node.m_Properties;
  // A missing type reads as 0 and so lands in Bcc; 1 is To and 2 is Cc.
  const uint32_t type = GetMsgPropertyInt(props, kPidRecipientType);
  MsgAddress address;
  address.address = GetMsgPropertyString(props, kPidEmailAddress, 0);
  address.name = GetMsgPropertyString(props, kPidDisplayName, record.m_StringCodePage);
  // For another address type, or none, the separate SMTP address takes over only if it contains an
  // @; otherwise the stored address stays.
  if (!IsSmtp(GetMsgPropertyString(props, kPidAddressType, 0))) {
    std::string smtp = GetMsgPropertyString(props, kPidSmtpAddress, 0);
    if (HasAt(smtp)) address.address = std::move(smtp);
  }
  (type == 1 ? record.m_To : type == 2 ? record.m_Cc : record.m_Bcc).push_back(std::move(address));
}

void ReadSentTime(MsgRecord& record) {
  const auto& entries = FindPropertiesStream(*record.m_Root);
  uint8_t value[8];
  // Submit time is preferred, then last modification, then creation; if none is present,
  // m_SentTime keeps its value.
  for (uint32_t id : {kPidClientSubmitTime, kPidLastModificationTime, kPidCreationTime}) {
    if (!GetMsgEntryValue(entries, id, value)) continue;
    uint32_t low, high;
    std::memcpy(&low, value, 4);
    std::memcpy(&high, value + 4, 4);
    record.m_SentTime = {low, high};
    return;
  }
}

std::string WithoutSeparators(std::string name) {
  std::replace(name.begin(), name.end(), '/', '_');
  std::replace(name.begin(), name.end(), '\\', '_');
  return name;
}

}  // namespace

// m_SentTime is declared before m_ReceivedTime and is therefore initialised first, which the copy
// relies on.
MsgRecord::MsgRecord() : m_SentTime(Now()), m_ReceivedTime(m_SentTime) {}

void MsgRecord::Clear() {
  m_To.clear();
  m_Cc.clear();
  m_Bcc.clear();
  m_Attachments.clear();
  m_Root.reset();
  m_File.reset();
  for (std::string* s : {&m_SenderName, &m_SenderAddress, &m_ReceivedBy, &m_Subject, &m_TransportHeaders,
                         &m_TextBody, &m_HtmlBody}) {
    s->clear();
  }
}

bool ReadMsg(MsgRecord& record, std::span<const uint8_t> bytes) {
  record.Clear();
  record.m_Result = 0;
  auto file = std::make_unique<storage::Element>();
  const storage::ReadResult read = storage::ReadCompoundFile(bytes, *file);
  if (read == storage::ReadResult::kNotCompoundFile) {
    // m_Root is still null here and the read steps dereference it, so they cannot run.
    record.m_Result = 1;
    return false;
  }
  record.m_File = std::move(file);
  record.m_Root = std::make_unique<MsgStorageNode>();
  const bool walked =
      read == storage::ReadResult::kOk && ReadMsgStorage(*record.m_Root, "root", kMsgMessage, record.m_File.get());
  // An error code from the tree takes precedence over 87. The steps below still run after a
  // failure, on whatever nodes m_Root holds.
  if (!walked) record.m_Result = record.m_Root->m_Error ? record.m_Root->m_Error : 87;
  ReadMsgCodePages(record);
  ReadMsgAddresses(record);
  ReadMsgBody(record);
  MsgToMime(record);
  return walked;
}

void ReadMsgCodePages(MsgRecord& record) {
  const auto& props = record.m_Root->m_Properties;
  // With message code page 1252 and internet code page 65001, strings and HTML both use 65001;
  // with 932 and 65001, strings use 932 and HTML 65001; with 932 and none, both use 932. With
  // neither, strings take the system code page and the HTML setting is left alone.
  const uint32_t m = GetMsgPropertyInt(props, kPidMessageCodepage);
  const uint32_t i = GetMsgPropertyInt(props, kPidInternetCodepage);
  uint32_t strings = m == 0 ? qp::sys::GetACP() : m;
  if (m == 1252 && static_cast<int32_t>(i) > 0) strings = i;
  const uint32_t html = i == 0 && static_cast<int32_t>(m) > 0 ? m : i;
  if (static_cast<int32_t>(strings) > 0) record.m_StringCodePage = strings;
  if (static_cast<int32_t>(html) > 0) record.m_HtmlCodePage = html;
}

void ReadMsgAddresses(MsgRecord& record) {
  const auto& props = record.m_Root->m_Properties;
  record.m_MessageClass = GetMsgPropertyString(props, kPidMessageClass, 0);
  record.m_Subject = GetMsgPropertyString(props, kPidSubject, record.m_StringCodePage);
  record.m_SenderName = GetMsgPropertyString(props, kPidSenderName, record.m_StringCodePage);
  record.m_SenderAddress = GetMsgSenderAddress(record);
  record.m_TransportHeaders = GetMsgPropertyString(props, kPidTransportHeaders, 0);
  record.m_MessageId = GetMsgPropertyString(props, kPidInternetMessageId, 0);
  record.m_InReplyTo = GetMsgPropertyString(props, kPidInReplyTo, 0);
  record.m_References = GetMsgPropertyString(props, kPidInternetReferences, 0);
  const std::string n = GetMsgPropertyString(props, kPidReceivedByName, 0);
  const std::string a = GetMsgPropertyString(props, kPidReceivedByAddress, 0);
  record.m_ReceivedBy = !n.empty() && !a.empty() ? "\"" + n + "\" <" + a + ">" : !n.empty() ? n : a;
  for (const MsgStorageNode& child : record.m_Root->m_Children) {
    if (child.m_Kind == kMsgRecipient) ReadRecipient(record, child);
  }
  ReadSentTime(record);
}

std::string GetMsgSenderAddress(const MsgRecord& record) {
  const auto& props = record.m_Root->m_Properties;
  std::string e = GetMsgPropertyString(props, kPidSenderAddress, 0);
  if (IsSmtp(GetMsgPropertyString(props, kPidSenderAddressType, 0)) && HasAt(e)) return e;
  std::string c = GetMsgPropertyString(props, kPidNextSendAccount, 0);
  if (c.empty()) c = GetMsgPropertyString(props, kPidPrimarySendAccount, 0);
  // Only the text after the last 0x01 counts, and only if it contains an @.
  const size_t mark = c.rfind('\x01');
  if (mark != std::string::npos && HasAt(c.substr(mark + 1))) return c.substr(mark + 1);
  std::string l = GetMsgPropertyString(props, kPidLastModifierName, 0);
  // Last resort; without an @ here the sender address is returned as stored, even if it is no SMTP
  // address.
  if (HasAt(l)) e = std::move(l);
  return e;
}

std::string GetMsgAttachmentContentId(const MsgStorageNode& node) {
  // An embedded message gets no content id, so MakeBase64Part writes it as an attachment.
  return node.m_HasEmbeddedMessage ? std::string() : GetMsgPropertyString(node.m_Properties, kPidAttachContentId, 0);
}

std::string GetMsgAttachmentFileName(const MsgStorageNode& node, uint32_t codePage) {
  const auto& props = node.m_Properties;
  if (node.m_HasEmbeddedMessage) {
    std::string name = GetMsgPropertyString(props, kPidDisplayName, codePage);
    // The fallback is the subject of the first child node; if that is empty too, the name is just
    // ".msg".
    if (name.empty() && !node.m_Children.empty()) {
      name = GetMsgPropertyString(node.m_Children[0].m_Properties, kPidSubject, codePage);
    }
    return WithoutSeparators(name + ".msg");
  }
  std::string name = GetMsgPropertyString(props, kPidAttachLongFilename, codePage);
  if (name.empty()) name = GetMsgPropertyString(props, kPidAttachFilename, codePage);
  if (name.empty()) name = GetMsgPropertyString(props, kPidDisplayName, codePage);
  return WithoutSeparators(name);
}

}  // namespace qp::outlook
