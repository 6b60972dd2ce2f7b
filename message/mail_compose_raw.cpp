// Mail members that rewrite the raw message in place (UpdateHeader,
// RemoveAttachment) or write it out (SaveAs). The rewriting ones end with a
// cleared object holding the new bytes, parsed again on demand.
#include <cstdlib>
#include <cstring>

#include "base/header_fields.h"
#include "base/string_convert.h"
#include "base/string_helpers.h"
#include "message/attachment_file.h"
#include "message/mail.h"
#include "message/mime_build.h"
#include "message/header_scan.h"
#include "message/utf8_bstr.h"
#include "platform/core/win_errors.h"

using qp::frame::ComPtr;

namespace {


// A zero-terminated heap copy, as the Mail keeps its raw bytes.
BYTE* RawCopy(const std::string& bytes) {
  auto* out = static_cast<BYTE*>(std::calloc(bytes.size() + 1, 1));
  if (out && !bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
  return out;
}

std::string TextIn(BSTR text, UINT codePage) {
  std::string out = BstrToString(text, codePage);
  SysFreeString(text);
  TrimChars(out, " \r\n\t");
  return out;
}

}  // namespace

HRESULT CMail::UpdateHeader() {
  ParseBody();
  ComPtr<IHeaderCollection> headers;
  get_Headers(headers.put());
  LONG count = 0;
  if (headers) headers->get_Count(&count);
  std::string header;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IHeaderItem> item;
    if (FAILED(headers->Item(i, item.put())) || !item) continue;
    BSTR key = nullptr;
    BSTR value = nullptr;
    item->get_HeaderKey(&key);
    item->get_HeaderValue(&value);
    const std::string name = TextIn(key, m_CodePage);
    header += qp::message::FieldLine(name, TextIn(value, m_CodePage));
  }
  if (header.empty()) header = "\r\n";
  const size_t old = qp::message::HeaderBlockOf(RawView()).size();
  if (old < m_RawLength) header.append(RawText() + old, m_RawLength - old);
  Clear();
  TakeRaw(RawCopy(header), static_cast<DWORD>(header.size()));
  m_WholeLoaded = true;
  return S_OK;
}

HRESULT CMail::RemoveAttachment(IAttachment* Att) {
  ParseBody();
  bool ours = false;
  for (const ComPtr<IAttachment>& attachment : m_Attachments) ours = ours || (Att && attachment.get() == Att);
  if (!ours) return S_OK;
  LONG start = 0;
  LONG length = 0;
  Att->get_StartIndex(&start);
  Att->get_EncodedContentLen(&length);
  // Init lets a host move both; a range outside the message is not ours.
  if (start < 0 || length < 0 || int64_t{start} + length > int64_t{m_RawLength}) return S_OK;
  std::string raw;
  if (start > 0) {
    raw.assign(RawText(), static_cast<size_t>(start));
    raw.append(RawText() + start + length, m_RawLength - static_cast<size_t>(start) - length);
  } else {
    raw = std::string(qp::message::HeaderBlockOf(RawView()));
    for (const char* name : {"Content-ID", "Content-Type", "Content-Transfer-Encoding", "Content-Disposition"}) {
      RemoveHeaderField(name, raw, false);
    }
    raw += "\r\n";
  }
  Clear();
  TakeRaw(RawCopy(raw), static_cast<DWORD>(raw.size()));
  m_WholeLoaded = true;
  return S_OK;
}

HRESULT CMail::SaveAs(BSTR FileName, VARIANT_BOOL Overwrite) {
  if (!FileName) return Fail(ERROR_INVALID_PARAMETER, "[FileName]");
  const HRESULT hr = LoadLateBody();
  if (FAILED(hr)) return hr;
  // Every byte is checked; on any failure an existing file stays as it was.
  const DWORD error = qp::message::WriteAttachmentFile(qp::message::BstrToUtf8(FileName), ContentBytes(),
                                                       ContentLength(), Overwrite == VARIANT_TRUE);
  return error ? Fail(error, nullptr) : S_OK;
}
