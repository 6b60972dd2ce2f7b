// Property values of a TNEF stream as texts, bodies and dates.
#include <cstring>

#include "base/string_convert.h"
#include "outlook/compressed_rtf.h"
#include "outlook/tnef_reader.h"
#include "platform/sys/time.h"

namespace qp::outlook {
namespace {

// 8-bit text from a code page to UTF-8; 65001 is taken as it stands.
std::string CodePageToUtf8(const char* text, uint32_t codePage) {
  // The text ends at its first zero byte, on this path as well, so callers must pass terminated
  // text.
  if (codePage == 65001) return text;
  BSTR wide = StringToBstr(text, codePage);
  std::string utf8 = BstrToString(wide, 65001);
  SysFreeString(wide);
  return utf8;
}

std::string Utf16ToUtf8(const TnefAttribute& attribute) {
  // The two zero bytes behind the value become the terminating unit: a length of 8 gives 10 bytes,
  // so 5 units with the last one 0.
  std::u16string wide(attribute.data.size() / 2, u'\0');
  std::memcpy(wide.data(), attribute.data.data(), wide.size() * 2);
  return WStringToMultiByte(wide.c_str(), 65001);
}

}  // namespace

std::string TnefReader::GetString(const TnefPropertyList& list, uint32_t id, uint32_t codePage) {
  const TnefAttribute* attribute = FindAttribute(list, id);
  if (!attribute) return {};
  if (attribute->type == 31) return Utf16ToUtf8(*attribute);
  const uint32_t type = attribute->type;
  // Numbers, dates and other fixed-width values are not text and give an empty string, just as a
  // missing property does.
  if (type != 0 && type != 13 && type != 30 && type != 258) return {};
  return CodePageToUtf8(reinterpret_cast<const char*>(attribute->data.data()), codePage);
}

std::string TnefReader::GetHtmlBody() const {
  const TnefAttribute* attribute = GetAttribute(0x1013);
  // The bytes stay in the message's own charset here; FinishFields converts them once it has read
  // the meta tag.
  return attribute ? std::string(reinterpret_cast<const char*>(attribute->data.data())) : std::string();
}

std::string TnefReader::GetRtfBody() const {
  const TnefAttribute* attribute = GetAttribute(0x1009);
  // Compressed RTF begins with a 16-byte header, so anything shorter cannot be decompressed.
  if (!attribute || attribute->length < 16) return {};
  const std::vector<uint8_t> rtf = DecompressRtf(std::span<const uint8_t>(attribute->data.data(), attribute->length));
  return std::string(rtf.begin(), rtf.end());
}

const SYSTEMTIME* TnefReader::GetDate(uint32_t id) {
  // Set first so that each null return below leaves the current time behind. The pointer returned
  // on success is to this same member, so the next call overwrites its date.
  qp::sys::GetLocalTime(&m_LastDate);
  const TnefAttribute* attribute = GetAttribute(id);
  if (!attribute || attribute->length < 8) return nullptr;
  FILETIME ft;
  std::memcpy(&ft, attribute->data.data(), 8);
  SYSTEMTIME st;
  if (!qp::sys::FileTimeToSystemTime(&ft, &st)) return nullptr;
  m_LastDate = st;
  return &m_LastDate;
}

std::string TnefReader::ToUtf8(const uint8_t* data, int32_t length) const {
  // The copy supplies the terminator that the stream's bytes may lack.
  const std::string text(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
  return CodePageToUtf8(text.c_str(), m_CodePage);
}

}  // namespace qp::outlook
