// MultiByteToWideChar / WideCharToMultiByte with the Windows argument,
// length and error rules for flags 0.
#include "platform/sys/codepage.h"

#include <cstring>
#include <string>

#include "platform/core/win_errors.h"
#include "platform/core/utf8.h"
#include "platform/sys/codepage_codecs.h"
#include "platform/sys/lasterror.h"

namespace qp::sys {
namespace {

// Converts text between a code page's bytes and UTF-16 in both directions. Each conversion checks
// its arguments, resolves the page number to a table entry, and has the codec for that entry's
// kind build the whole result in a local string. Only then is the result measured against the
// caller's buffer, so a failed call leaves that buffer untouched. Failures return 0 with the
// reason in the thread's last error.
constexpr UINT kOemCodePage = 437;
constexpr UINT kMacCodePage = 10000;
constexpr DWORD kNoUnicodeTranslation = 1113;

// Turns the alias numbers into real pages before the table lookup, since the table has no rows for
// 0 to 3. Null means the page is not listed, and callers must check for it.
const CodePageEntry* Resolve(UINT codePage) {
  switch (codePage) {
    case CP_ACP: codePage = GetACP(); break;
    case CP_OEMCP: codePage = kOemCodePage; break;
    case CP_MACCP: codePage = kMacCodePage; break;
    case CP_THREAD_ACP: codePage = GetThreadACP(); break;
    default: break;
  }
  return FindCodePage(codePage);
}

int Fail(DWORD code) {
  SetLastError(code);
  return 0;
}

// Copies the result or answers its size, as Windows does.
template <typename Char>
int Deliver(const std::basic_string<Char>& result, Char* dst, int dstLen) {
  if (result.size() > static_cast<size_t>(INT32_MAX)) return Fail(ERROR_INVALID_PARAMETER);
  int n = static_cast<int>(result.size());
  // Input that yields nothing (a lone shift sequence): 0 must carry a reason.
  if (n == 0) return Fail(kNoUnicodeTranslation);
  if (dstLen == 0) return n;
  if (n > dstLen) return Fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(dst, result.data(), result.size() * sizeof(Char));
  return n;
}

// Treats both ranges as half-open, so buffers that merely touch do not overlap: 10 bytes at 100
// and 10 at 110 fail the second test, 110 < 110.
bool Overlap(const void* a, size_t aBytes, const void* b, size_t bBytes) {
  auto pa = reinterpret_cast<uintptr_t>(a);
  auto pb = reinterpret_cast<uintptr_t>(b);
  return pa < pb + bBytes && pb < pa + aBytes;
}

}  // namespace

int MultiByteToWideChar(UINT codePage, DWORD flags, const char* src, int srcLen, char16_t* dst,
                        int dstLen) {
  if (!src || srcLen == 0 || srcLen < -1 || dstLen < 0 || (dstLen > 0 && !dst)) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  if (flags != 0) return Fail(ERROR_INVALID_FLAGS);
  const CodePageEntry* page = Resolve(codePage);
  if (!page) return Fail(ERROR_INVALID_PARAMETER);
  // With -1 the terminator is converted too; it is appended after the text so
  // that stateful encodings end their text before it.
  bool terminated = srcLen == -1;
  size_t len = terminated ? std::strlen(src) : static_cast<size_t>(srcLen);
  if (dstLen > 0 && Overlap(src, len + terminated, dst, static_cast<size_t>(dstLen) * 2)) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  std::string_view in(src, len);
  std::u16string out;
  bool ok = true;
  // Undecodable bytes do not clear ok, as the codecs replace them; it turns false when a converter
  // cannot be had or ICU reports a failure.
  switch (page->kind) {
    case CodePageKind::Utf8: out = detail::DecodeUtf8(in); break;
    case CodePageKind::SingleByte: ok = detail::DecodeSingleByte(*page, in, &out); break;
    case CodePageKind::Icu: ok = detail::DecodeIcu(*page, in, &out); break;
  }
  if (!ok) return Fail(ERROR_INVALID_PARAMETER);
  // The terminator counts in the result: "ab" with srcLen -1 returns 3.
  if (terminated) out.push_back(u'\0');
  return Deliver(out, dst, dstLen);
}

int WideCharToMultiByte(UINT codePage, DWORD flags, const char16_t* src, int srcLen, char* dst,
                        int dstLen, const char* defaultChar, BOOL* usedDefault) {
  if (!src || srcLen == 0 || srcLen < -1 || dstLen < 0 || (dstLen > 0 && !dst)) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  if (flags != 0) return Fail(ERROR_INVALID_FLAGS);
  const CodePageEntry* page = Resolve(codePage);
  if (!page) return Fail(ERROR_INVALID_PARAMETER);
  // The UTF pages have no default character; Windows refuses one.
  if ((page->kind == CodePageKind::Utf8 || page->codePage == CP_UTF7) &&
      (defaultChar || usedDefault)) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  bool terminated = srcLen == -1;
  size_t len = terminated ? std::char_traits<char16_t>::length(src) : static_cast<size_t>(srcLen);
  if (dstLen > 0 && Overlap(src, (len + terminated) * 2, dst, static_cast<size_t>(dstLen))) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  std::u16string_view in(src, len);
  detail::DefaultChar def;
  // Only the first byte of defaultChar is used.
  if (defaultChar) def.byte = *defaultChar;
  std::string out;
  bool ok = true;
  switch (page->kind) {
    case CodePageKind::Utf8: out = core::Utf8FromUtf16(in); break;
    case CodePageKind::SingleByte: ok = detail::EncodeSingleByte(*page, in, &def, &out); break;
    case CodePageKind::Icu: ok = detail::EncodeIcu(*page, in, &def, &out); break;
  }
  if (!ok) return Fail(ERROR_INVALID_PARAMETER);
  if (terminated) out.push_back('\0');
  int n = Deliver(out, dst, dstLen);
  // Size queries report this flag too, as the conversion has already run; on failure the caller's
  // variable keeps its old value.
  if (n > 0 && usedDefault) *usedDefault = def.used ? TRUE : FALSE;
  return n;
}

bool IsValidCodePage(UINT codePage) { return FindCodePage(codePage) != nullptr; }

}  // namespace qp::sys
