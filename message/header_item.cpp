#include "message/header_item.h"

#include <new>

#include "base/header_fields.h"
#include "base/header_words.h"
#include "base/string_convert.h"
#include "message/utf8_bstr.h"
#include "platform/sys/codepage.h"

using qp::message::BstrToUtf8;
using qp::message::Utf8ToBstrOut;

void* CHeaderItem::GetInterface(REFIID riid) {
  if (void* itf = DualInterface(riid)) return itf;
  if (riid == IID_IHeaderItemFill) return static_cast<IHeaderItemFill*>(this);
  return ErrorInfoInterface(riid);
}

HRESULT CHeaderItem::get_HeaderKey(BSTR* pVal) { return Utf8ToBstrOut(m_HeaderKey, pVal); }
HRESULT CHeaderItem::put_HeaderKey(BSTR newVal) {
  m_HeaderKey = BstrToUtf8(newVal);
  return S_OK;
}

HRESULT CHeaderItem::get_HeaderValue(BSTR* pVal) { return Utf8ToBstrOut(m_HeaderValue, pVal); }
HRESULT CHeaderItem::put_HeaderValue(BSTR newVal) {
  m_HeaderValue = BstrToUtf8(newVal);
  m_DecodedPage = 0;
  return S_OK;
}

HRESULT CHeaderItem::FillFromPage(std::string_view key, std::string_view value, UINT codePage) {
  try {
    m_HeaderKey = CodePageTextToUtf8(key, codePage);
    m_HeaderValue = CodePageTextToUtf8(value, codePage);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  m_DecodedPage = 0;
  return S_OK;
}

namespace {

bool HasWords(const std::string& value) { return value.find("=?") != std::string::npos; }

}  // namespace

// The value is UTF-8 already, so the text between encoded words is read as
// UTF-8 and stays as it is; words in a charset the table does not know are
// read in the ANSI code page by the decoder itself. The value is well-formed
// UTF-8 without zeros, so without words the decoder would only unfold it.
HRESULT CHeaderItem::get_DecodedValue(BSTR* pVal) {
  if (!pVal) return E_POINTER;
  const bool words = HasWords(m_HeaderValue);
  if (!words && m_HeaderValue.find('\r') == std::string::npos) return Utf8ToBstrOut(m_HeaderValue, pVal);
  const UINT page = qp::sys::GetThreadACP();
  if (m_DecodedPage != page) {
    if (words) {
      DecodeHeaderWords(m_HeaderValue.c_str(), m_Decoded, 65001);
    } else {
      m_Decoded = UnfoldHeaderText(m_HeaderValue.c_str());
    }
    m_DecodedPage = page;
  }
  return Utf8ToBstrOut(m_Decoded, pVal);
}

HRESULT CHeaderItem::SubValue(BSTR SubKey, BSTR* pVal) {
  if (!pVal) return E_POINTER;
  const std::string key = BstrToUtf8(SubKey);
  std::string result;
  if (!key.empty()) {
    GetHeaderParameter(m_HeaderValue.c_str(), key.c_str(), result);
  } else {
    GetHeaderMainValue(m_HeaderValue.c_str(), result);
  }
  return Utf8ToBstrOut(result, pVal);
}
