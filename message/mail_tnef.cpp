// The TNEF members of Mail: the attachments of a stream, a stream as a new
// Mail, and a message whose one attachment is a stream replaced by the
// message converted from it.
#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "base/byte_variant.h"
#include "base/error_record.h"
#include "base/header_fields.h"
#include "base/string_helpers.h"
#include "frame/companion.h"
#include "message/mail.h"
#include "message/mime_build.h"
#include "message/utf8_bstr.h"
#include "outlook/tnef_reader.h"
#include "platform/core/win_errors.h"

using qp::frame::ComPtr;
using qp::outlook::TnefReader;

namespace {

// The attachment must not be null. A getter that fails counts as empty text, which then matches
// neither name in IsTnef.
std::string TextOf(IAttachment* attachment, HRESULT (STDMETHODCALLTYPE IAttachment::*getter)(BSTR*)) {
  BSTR text = nullptr;
  if (FAILED((attachment->*getter)(&text))) return {};
  std::string utf8 = qp::message::BstrToUtf8(text);
  SysFreeString(text);
  return utf8;
}

// Either sign is enough, in any letter case, since mail programs often send winmail.dat under a
// general content type.
bool IsTnef(IAttachment* attachment) {
  return ::strcasecmp(TextOf(attachment, &IAttachment::get_ContentType).c_str(), "application/ms-tnef") == 0 ||
         ::strcasecmp(TextOf(attachment, &IAttachment::get_Name).c_str(), "winmail.dat") == 0;
}

// The header must already end in a blank line, as nothing is put between it and the encoded body.
std::string BodyPart(const char* header, const std::string& body) {
  return header + qp::message::Base64Lines(reinterpret_cast<const BYTE*>(body.data()), body.size());
}

// Lists the parts in the order the host sees them: the HTML body, the RTF body, then the
// attachments of the stream. A body that is empty takes no place, so positions shift with what the
// stream holds.
std::vector<std::string> ParsedParts(const TnefReader& reader, bool withBodies) {
  std::vector<std::string> parts;
  if (withBodies && !reader.m_HtmlBody.empty()) {
    parts.push_back(BodyPart("Content-Type: text/html; name=\"BODY.HTM\"\r\nContent-Transfer-Encoding: base64\r\n\r\n",
                             reader.m_HtmlBody));
  }
  if (withBodies && !reader.m_RtfBody.empty()) {
    parts.push_back(BodyPart(
        "Content-Type: application/rtf; name=\"BODY.RTF\"\r\nContent-Transfer-Encoding: base64\r\n\r\n",
        reader.m_RtfBody));
  }
  parts.insert(parts.end(), reader.m_Parts.begin(), reader.m_Parts.end());
  return parts;
}

// A VT_ARRAY | VT_VARIANT of one VT_DISPATCH element per attachment.
HRESULT AttachmentArray(const std::vector<std::string>& parts, UINT codePage, VARIANT* pVal) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(parts.size()));
  if (!array) return E_OUTOFMEMORY;
  for (LONG i = 0; i < static_cast<LONG>(parts.size()); ++i) {
    ComPtr<IAttachment> attachment;
    // A failed object leaves its element empty and the array keeps its full length, so the other
    // attachments stay at their own index.
    if (FAILED(qp::frame::CreateCompanion(CLSID_Attachment, IID_IAttachment, attachment.put())) || !attachment) continue;
    const std::string& text = parts[static_cast<size_t>(i)];
    VARIANT bytes;
    VariantInit(&bytes);
    BytesToVariant(text.data(), static_cast<LONG>(text.size()), &bytes);
    // The attachment is set up from the whole part, header and body together, as a byte array.
    attachment->Init(bytes, static_cast<LONG>(codePage), 0, i);
    VariantClear(&bytes);
    VARIANT element;
    VariantInit(&element);
    element.vt = VT_DISPATCH;
    element.pdispVal = attachment.get();
    SafeArrayPutElement(array, &i, &element);  // the array keeps its own reference
  }
  pVal->vt = VT_ARRAY | VT_VARIANT;
  pVal->parray = array;
  return S_OK;
}

}  // namespace

HRESULT CMail::ParseTNEF(VARIANT data, VARIANT_BOOL IncludeRTFBody, VARIANT* pVal) {
  // Cleared before anything can fail, so a host that ignores the error finds an empty variant.
  if (pVal) VariantInit(pVal);
  BYTE* bytes = nullptr;
  DWORD count = 0;
  if (!VariantToBytes(&data, &bytes, &count)) return Fail(ERROR_INVALID_PARAMETER, "[TNEF DATA]");
  // Frees the buffer on each way out below, including the error returns.
  qp::message::OwnedBytes owned(bytes);
  TnefReader reader;
  // Decode takes a signed 32-bit length, and a larger count would turn negative in the cast.
  if (count > 0x7FFFFFFF || !reader.Decode(bytes, static_cast<int32_t>(count))) {
    return RaiseLiteralError(CLSID_Mail, "Failed to parse TNEF Stream!\r\n");
  }
  // A null result pointer is reported only after decoding, so a bad stream gives the parse error
  // even then.
  if (!pVal) return E_POINTER;
  return AttachmentArray(ParsedParts(reader, IncludeRTFBody != VARIANT_FALSE), reader.m_CodePage, pVal);
}

HRESULT CMail::TNEFToMail(VARIANT TNEFData, IMail** pVal) {
  if (pVal) *pVal = nullptr;
  BYTE* bytes = nullptr;
  DWORD count = 0;
  if (!VariantToBytes(&TNEFData, &bytes, &count)) return Fail(ERROR_INVALID_PARAMETER, "[TNEFToMail TNEFData]");
  qp::message::OwnedBytes owned(bytes);
  const std::string text =
      count > 0x7FFFFFFF ? std::string() : MapiItemToMime({}, bytes, static_cast<int32_t>(count), false, true, 0);
  if (text.empty()) return RaiseLiteralError(CLSID_Mail, "Failed to parse TNEF stream!");
  if (!pVal) return E_POINTER;
  ComPtr<IMail> mail;
  if (FAILED(qp::frame::CreateCompanion(CLSID_Mail, IID_IMail, mail.put())) || !mail) return E_OUTOFMEMORY;
  LoadText(mail.get(), text);
  *pVal = mail.detach();
  return S_OK;
}

// The converted text of the message's one attachment when it is a TNEF
// stream; empty otherwise.
std::string CMail::ConvertedTnefAttachment() {
  ParseBody();
  // Exactly one attachment is required, because the conversion replaces the whole message and any
  // other attachment would be lost.
  if (m_Attachments.size() != 1 || !IsTnef(m_Attachments[0].get())) return {};
  VARIANT content;
  VariantInit(&content);
  if (FAILED(m_Attachments[0]->get_Content(&content))) return {};
  BYTE* bytes = nullptr;
  DWORD count = 0;
  const bool ok = VariantToBytes(&content, &bytes, &count);
  // The bytes are a copy of their own, so the variant can go before they are used.
  VariantClear(&content);
  if (!ok) return {};
  qp::message::OwnedBytes owned(bytes);
  if (count > 0x7FFFFFFF) return {};
  // No header fields are asked for, since DecodeTNEFEx puts the message's own header in front.
  return MapiItemToMime({}, bytes, static_cast<int32_t>(count), false, false, 0);
}

HRESULT CMail::DecodeTNEFEx() {
  const std::string converted = ConvertedTnefAttachment();
  // Nothing to convert, or a stream that can't be converted, leaves the message as it is and still
  // counts as success.
  if (converted.empty()) return S_OK;
  // A copy, and the new text is completed before Clear runs, so nothing below depends on the old
  // message.
  std::string header(m_Header.block);
  // These fields describe the body that is being replaced; left in, they would contradict the
  // Content-Type that the converted text starts with.
  for (const char* name : {"Content-Type", "Content-Transfer-Encoding", "Content-Disposition"}) {
    RemoveHeaderField(name, header, true);
  }
  // Removes the blank line at the end, so that the converted text continues the header: "Subject:
  // a\r\n\r\n" becomes "Subject: a", then one line break, then Content-Type.
  TrimChars(header, " \r\n\t");
  const std::string text = header + "\r\n" + converted;
  Clear();
  // One zeroed byte more than the text, so the buffer ends in a null that the length given to
  // TakeRaw leaves out.
  auto* raw = static_cast<BYTE*>(std::calloc(text.size() + 1, 1));
  if (raw) std::memcpy(raw, text.data(), text.size());
  TakeRaw(raw, static_cast<DWORD>(text.size()));
  m_WholeLoaded = true;
  return S_OK;
}

HRESULT CMail::DecodeTNEF() { return DecodeTNEFEx(); }
