// The body step of a read: the plain-text and HTML bodies as stored, or
// an HTML body made from the RTF body when there is no HTML one.
#include "outlook/compressed_rtf.h"
#include "outlook/msg_lookup.h"
#include "outlook/msg_record.h"
#include "outlook/rtf_to_html.h"

namespace qp::outlook {

void ReadMsgBody(MsgRecord& record) {
  // Encrypted and signed messages carry their body in the S/MIME attachment.
  if (NameStartsWith(record.m_MessageClass, "IPM.Note.SMIME")) return;
  const auto& props = record.m_Root->m_Properties;
  record.m_TextBody = GetMsgPropertyString(props, kPidBody, record.m_StringCodePage);
  record.m_HtmlBody = GetMsgPropertyString(props, kPidHtml, record.m_HtmlCodePage);
  if (!record.m_HtmlBody.empty()) return;
  const std::vector<uint8_t> rtf = DecompressRtf(GetMsgPropertyBinary(props, kPidRtfCompressed));
  if (rtf.empty()) return;
  RtfToHtmlConverter converter;
  record.m_HtmlBody = converter.Convert(rtf);
  // The pictures come first among the attachments.
  for (const MsgPart& picture : converter.Pictures()) record.m_Attachments.push_back(picture);
}

}  // namespace qp::outlook
