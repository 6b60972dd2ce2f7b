// The body step of a read: the plain-text and HTML bodies as stored.
#include "outlook/msg_lookup.h"
#include "outlook/msg_record.h"

namespace qp::outlook {

void ReadMsgBody(MsgRecord& record) {
  // Encrypted and signed messages carry their body in the S/MIME attachment.
  if (NameStartsWith(record.m_MessageClass, "IPM.Note.SMIME")) return;
  const auto& props = record.m_Root->m_Properties;
  record.m_TextBody = GetMsgPropertyString(props, kPidBody, record.m_StringCodePage);
  record.m_HtmlBody = GetMsgPropertyString(props, kPidHtml, record.m_HtmlCodePage);
}

}  // namespace qp::outlook
