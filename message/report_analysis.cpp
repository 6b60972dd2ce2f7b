// Mail.GetReport: a delivery-status notification, a read report or a
// plain-text bounce read into a MailReport.
#include <strings.h>

#include <cstring>

#include "base/header_fields.h"
#include "base/header_words.h"
#include "frame/companion.h"
#include "message/mail.h"
#include "message/report_scan.h"
#include "message/smime_text.h"
#include "message/utf8_bstr.h"
#include "platform/sys/lasterror.h"

using qp::frame::ComPtr;
using namespace qp::message;

namespace {

// Reads a delivery report in layers: the status attachment gives the type and code, the returned
// or quoted original headers give the subject and message ID, and the body text fills in what is
// left. GetReport drives it and writes some properties more than once, so the order of its steps
// decides which source wins. The choice between the two closing branches depends on whether a
// status part was found, not on whether it had any text. The small helpers carry UTF-8 across the
// BSTR interface and free the strings they make or receive.
void Put(IMailReport* report, HRESULT (STDMETHODCALLTYPE IMailReport::*setter)(BSTR), const std::string& utf8) {
  BSTR text = StringToBstr(utf8.c_str(), 65001);
  (report->*setter)(text);
  SysFreeString(text);
}

std::string Get(IMailReport* report, HRESULT (STDMETHODCALLTYPE IMailReport::*getter)(BSTR*)) {
  // Starts as null so that freeing it does no harm when the getter fails without setting it;
  // otherwise the returned string belongs to this function.
  BSTR text = nullptr;
  (report->*getter)(&text);
  std::string utf8 = BstrToUtf8(text);
  SysFreeString(text);
  return utf8;
}

std::string ValueOfKey(IHeaderCollection* headers, const char16_t* key) {
  // A report may have no original headers at all, so a null collection reads like one without the
  // field.
  if (!headers) return {};
  BSTR name = SysAllocString(key);
  BSTR value = nullptr;
  headers->GetValueOfKey(name, &value);
  SysFreeString(name);
  std::string utf8 = BstrToUtf8(value);
  SysFreeString(value);
  return utf8;
}

// Compares only the prefix's own length and ignores case, so parameters after a content type do
// not matter. A shorter text fails at its terminating null.
bool StartsWith(const std::string& text, const char* prefix) {
  return strncasecmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

std::string ContentTypeOf(IAttachment* att) {
  BSTR type = nullptr;
  att->get_ContentType(&type);
  std::string utf8 = BstrToUtf8(type);
  SysFreeString(type);
  return utf8;
}

// The length is tested first, which keeps the indexes in range and admits one digit per place:
// "5.1.1" passes, while "5.1.10" and "5.1.1 (unknown)" do not.
bool IsStatusCode(const std::string& s) {
  return s.size() == 5 && s[0] >= '2' && s[0] <= '5' && s[1] == '.' && std::isdigit(static_cast<unsigned char>(s[2])) &&
         s[3] == '.' && std::isdigit(static_cast<unsigned char>(s[4]));
}

// The action and status of the machine-readable status text.
void ReadActionAndStatus(IMailReport* report, const std::string& status) {
  const std::string action = ReportFindField("Action:", status.c_str());
  // An action outside the two groups, such as "failed", leaves the type and code as they were.
  if (!strcasecmp(action.c_str(), "delivered") || !strcasecmp(action.c_str(), "relayed") ||
      !strcasecmp(action.c_str(), "expanded")) {
    report->put_ReportType(1);
    Put(report, &IMailReport::put_ErrCode, "200");
  } else if (!strcasecmp(action.c_str(), "delayed")) {
    report->put_ReportType(4);
    Put(report, &IMailReport::put_ErrCode, "451");
  }
  const std::string code = ReportFindField("status:", status.c_str());
  // Runs after the action so that a well-formed status replaces the general code: "delayed" first
  // writes 451, then "Status: 4.4.7" turns it into 447.
  if (IsStatusCode(code)) Put(report, &IMailReport::put_ErrCode, std::string{code[0], code[2], code[4]});
}

}  // namespace

HRESULT CMail::GetReport(IMailReport** pVal) {
  if (!pVal) return E_POINTER;
  *pVal = nullptr;
  VARIANT_BOOL isReport = VARIANT_FALSE;
  get_IsReport(&isReport);
  if (!isReport) return RaiseLiteralError(CLSID_Mail, "This email is not a delivery report!\r\n");
  // Has to come before the walk over m_Attachments, as in Decrypt and the S/MIME probes.
  ParseBody();
  const std::string type = AsciiLower(HeaderField("Content-Type"));
  ComPtr<IMailReport> report;
  if (FAILED(qp::frame::CreateCompanion(CLSID_MailReport, IID_IMailReport, report.put())) || !report)
    return Fail(qp::sys::ERROR_NOT_ENOUGH_MEMORY, nullptr);

  // The status part: the first delivery-status or disposition part.
  IAttachment* statusPart = nullptr;
  for (const auto& att : m_Attachments) {
    const std::string contentType = ContentTypeOf(att.get());
    if (StartsWith(contentType, "message/delivery-status") ||
        StartsWith(contentType, "message/disposition-notification")) {
      statusPart = att.get();
      break;
    }
  }
  std::string status;
  bool haveStatus = false;
  if (statusPart) {
    std::vector<BYTE> bytes;
    // AttachmentBytes works by index, so the part is looked up again by its pointer.
    for (size_t i = 0; i < m_Attachments.size(); ++i)
      if (m_Attachments[i].get() == statusPart && AttachmentBytes(i, bytes)) status.assign(bytes.begin(), bytes.end());
    // Set even when the part's bytes could not be read. The status text is then empty, the first
    // attachment is not tried in its place, and the status branch at the end still runs.
    haveStatus = true;
  }

  if (type.find("report") != std::string::npos) {
    std::string reportType;
    GetHeaderParameter(HeaderField("Content-Type").c_str(), "report-type", reportType);
    if (!strcasecmp(reportType.c_str(), "disposition-notification")) {
      report->put_ReportType(2);
      Put(report.get(), &IMailReport::put_ErrCode, "200");
    } else if (!m_Attachments.empty()) {
      // The status part decides when there is one; the first attachment
      // is only the fall-back.
      std::string text = status;
      std::vector<BYTE> bytes;
      if (!haveStatus && AttachmentBytes(0, bytes)) text.assign(bytes.begin(), bytes.end());
      ReadActionAndStatus(report.get(), text);
    }
  }

  ComPtr<IHeaderCollection> original = GetOriginalHeaders();
  report->put_OriginalHeaders(original.get());
  std::string subject = ValueOfKey(original.get(), u"Subject");
  // An encoded word ends in "?=", so a subject without it is passed on undecoded.
  if (subject.find("?=") != std::string::npos) {
    std::string decoded;
    DecodeHeaderWords(subject.c_str(), decoded, 65001);
    subject = decoded;
  }
  Put(report.get(), &IMailReport::put_OriginalSubject, subject);
  // A report goes back to whoever sent the original message, so its first To address is taken as
  // the original sender.
  if (!m_To.empty()) {
    BSTR address = nullptr;
    m_To.front()->get_Address(&address);
    report->put_OriginalSender(address);
    SysFreeString(address);
  }
  // A first guess from the body text, which the recipients of the status part replace further down
  // when it names any.
  Put(report.get(), &IMailReport::put_OriginalRecipient, FirstMailAddress(TextBodyUtf8()));

  if (haveStatus) {
    std::string messageId = ReportFindField("Original-Message-ID", status.c_str());
    if (messageId.empty()) messageId = ValueOfKey(original.get(), u"Message-ID");
    Put(report.get(), &IMailReport::put_OriginalMessageID, messageId);
    std::string mta = ReportFindField("Reporting-MTA", status.c_str());
    if (mta.empty()) mta = ReportFindField("Reporting-UA", status.c_str());
    Put(report.get(), &IMailReport::put_ReportMTA, mta);
    const std::string recipients = ReportRecipients(status.c_str());
    // Written only when there is a value, so that the address found in the body is not wiped out
    // by an empty one.
    if (!recipients.empty()) Put(report.get(), &IMailReport::put_OriginalRecipient, recipients);
    std::string description = ReportFindField("Diagnostic-Code", status.c_str());
    if (description.empty()) description = ReportFindField("Status", status.c_str());
    if (!description.empty()) Put(report.get(), &IMailReport::put_ErrDescription, description);
    LONG kind = 0;
    report->get_ReportType(&kind);
    // Only a read report, set to type 2 above, can become type 3, and only when its Disposition
    // field contains "deleted" in any case.
    if (kind == 2 && AsciiLower(ReportFindField("Disposition", status.c_str())).find("deleted") != std::string::npos)
      report->put_ReportType(3);
  } else {
    if (Get(report.get(), &IMailReport::get_OriginalMessageID).empty())
      Put(report.get(), &IMailReport::put_OriginalMessageID, ValueOfKey(original.get(), u"Message-ID"));
    LONG kind = 0;
    report->get_ReportType(&kind);
    // Types 1 and 2 count as success and get code 200. For the others the code is taken from the
    // extracted description rather than the whole body: "550 No such user" gives 550. It replaces
    // a code read earlier from the first attachment.
    if (kind != 1 && kind != 2) {
      const std::string description = ExtractRemoteError(TextBodyUtf8().c_str());
      Put(report.get(), &IMailReport::put_ErrDescription, description);
      Put(report.get(), &IMailReport::put_ErrCode, SmtpReplyCode(description));
    } else {
      Put(report.get(), &IMailReport::put_ErrCode, "200");
    }
  }
  *pVal = report.detach();
  return S_OK;
}
