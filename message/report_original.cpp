// The original message's headers for a report: the returned message when
// one is attached, else the header lines the bounce quotes in its text.
#include <strings.h>

#include "frame/companion.h"
#include "message/mail.h"
#include "message/report_scan.h"
#include "message/utf8_bstr.h"

using qp::frame::ComPtr;

namespace {

// Finds the original message's headers for GetReport. The first attachment that looks like a
// returned message is loaded into a second Mail, whose headers are the answer; when there is none,
// or that Mail cannot be made, the body text is scanned for quoted header lines.
bool StartsWith(const std::string& text, const char* prefix) {
  return strncasecmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

bool IsReturnedMessage(IAttachment* att) {
  BSTR type = nullptr;
  BSTR name = nullptr;
  att->get_ContentType(&type);
  att->get_Name(&name);
  const std::string contentType = qp::message::BstrToUtf8(type);
  const std::string fileName = qp::message::BstrToUtf8(name);
  SysFreeString(type);
  SysFreeString(name);
  const size_t dot = fileName.rfind('.');
  // The extension keeps its dot, so "bounce.EML" matches ".eml" whatever its content type says,
  // while a dotless name is compared whole.
  const std::string extension = dot == std::string::npos ? fileName : fileName.substr(dot);
  return StartsWith(contentType, "message/rfc822") || StartsWith(extension, ".eml") ||
         StartsWith(contentType, "text/rfc822");
}

}  // namespace

ComPtr<IHeaderCollection> CMail::GetOriginalHeaders() {
  for (const auto& att : m_Attachments) {
    if (!IsReturnedMessage(att.get())) continue;
    ComPtr<IMail> mail;
    if (FAILED(qp::frame::CreateCompanion(CLSID_Mail, IID_IMail, mail.put())) || !mail) break;
    VARIANT content;
    VariantInit(&content);
    att->get_Content(&content);
    // The result is not examined: once a returned message is found, the text scan is no longer
    // tried.
    mail->Load(content);
    VariantClear(&content);
    ComPtr<IHeaderCollection> headers;
    mail->get_Headers(headers.put());
    return headers;
  }
  return qp::message::ScanBounceHeaders(TextBodyUtf8());
}
