// Loading an Outlook .msg file into a Mail, and RTF to HTML.
#include <strings.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "base/byte_variant.h"
#include "frame/companion.h"
#include "message/mail.h"
#include "message/mail_outlook.h"
#include "message/utf8_bstr.h"
#include "outlook/msg_record.h"
#include "outlook/rtf_to_html.h"
#include "platform/core/win_errors.h"
#include "platform/sys/lasterror.h"

namespace {

// Heap bytes as the Mail keeps them: zero-terminated, released with free.
BYTE* HeapCopy(const void* data, size_t size) {
  auto* out = static_cast<BYTE*>(std::calloc(size + 1, 1));
  if (out && size) std::memcpy(out, data, size);
  return out;
}

bool IsSigned(const qp::outlook::MsgRecord& record) {
  return ::strncasecmp(record.m_MessageClass.c_str(), "IPM.Note.SMIME.MultipartSigned", 30) == 0;
}

}  // namespace

// A recipient whose address object cannot be made is left out.
void CMail::TakeOutlookRecipients(const qp::outlook::MsgRecord& record) {
  const auto take = [](AddressArray& list, const std::vector<qp::outlook::MsgAddress>& from) {
    list.clear();
    for (const qp::outlook::MsgAddress& a : from) {
      if (auto address = NewAddress({a.name, a.address})) list.push_back(std::move(address));
    }
  };
  take(m_To, record.m_To);
  take(m_Cc, record.m_Cc);
  take(m_Bcc, record.m_Bcc);
}

// Takes ownership of bytes (a .msg file). Bytes that are no compound file
// fail as bad data; a damaged file loads as far as it can be read.
HRESULT CMail::LoadOutlook(BYTE* bytes, DWORD count) {
  qp::message::OwnedBytes msg(bytes);
  qp::outlook::MsgRecord record;
  qp::outlook::ReadMsg(record, std::span<const uint8_t>(bytes, count));
  if (record.m_Result == 1) return Fail(ERROR_INVALID_PARAMETER, "[LoadOMSG DATA]");
  std::string subject;
  const std::string header = qp::message::BuildOutlookHeader(record, m_CodePage, &subject);
  if (IsSigned(record) && !record.m_Attachments.empty() && header.size() > 2) {
    // The signed MIME entity is the first attachment; it brings its own
    // Content-Type and body.
    const std::vector<uint8_t>& entity = record.m_Attachments[0].content;
    std::string text = header.substr(0, header.size() - 2) + std::string(entity.begin(), entity.end());
    VARIANT data;
    VariantInit(&data);
    BytesToVariant(text.data(), static_cast<LONG>(text.size()), &data);
    const HRESULT hr = Load(data);
    VariantClear(&data);
    return hr;
  }
  const std::string mime = qp::message::BuildOutlookMime(record, header);
  TakeRaw(HeapCopy(mime.data(), mime.size()), static_cast<DWORD>(mime.size()));
  m_OutlookBytes = std::move(msg);
  m_OutlookLength = count;
  m_WholeLoaded = true;
  ParseHeaders();
  m_Header.subject = subject;
  TakeOutlookRecipients(record);
  return S_OK;
}

HRESULT CMail::LoadOMSG(VARIANT MsgData) {
  Clear();
  m_WholeLoaded = true;
  BYTE* bytes = nullptr;
  DWORD count = 0;
  if (!VariantToBytes(&MsgData, &bytes, &count)) return Fail(ERROR_INVALID_PARAMETER, "[LoadOMSG DATA]");
  return LoadOutlook(bytes, count);
}

HRESULT CMail::LoadOMSGFile(BSTR FileName) {
  if (!FileName) return Fail(ERROR_INVALID_PARAMETER, "[FileName]");
  Clear();
  m_WholeLoaded = true;
  std::ifstream file(qp::message::BstrToUtf8(FileName), std::ios::binary);
  if (!file) return Fail(qp::sys::ErrnoToWin32(errno ? errno : ENOENT), "[Mail.LoadOMSGFile]");
  const std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) return Fail(qp::sys::ErrnoToWin32(EIO), "[Mail.LoadOMSGFile]");
  return LoadOutlook(HeapCopy(content.data(), content.size()), static_cast<DWORD>(content.size()));
}

HRESULT CMail::RTFToHTML(VARIANT RTFData, BSTR* pVal) {
  if (pVal) *pVal = nullptr;
  BYTE* bytes = nullptr;
  DWORD count = 0;
  if (!VariantToBytes(&RTFData, &bytes, &count)) return S_OK;
  qp::message::OwnedBytes owned(bytes);
  if (count == 0 || !pVal) return S_OK;
  qp::outlook::RtfToHtmlConverter converter;
  const std::string html = converter.Convert(std::span<const uint8_t>(bytes, count));
  return qp::message::Utf8ToBstrOut(html, pVal);
}
