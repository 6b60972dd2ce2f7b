// BSTR: a UINT byte length, the UTF-16 data, then two NUL bytes. The pointer
// handed out points at the data, so a BSTR reads as a terminated string too.
#include <algorithm>

#include "platform/com/oleauto_internal.h"

namespace {

constexpr size_t kPrefix = sizeof(UINT);
constexpr size_t kTerminator = sizeof(OLECHAR);
// The length travels as a UINT and often as an int: refuse what would not
// fit rather than allocate a wrapped size.
constexpr size_t kMaxBytes = 0x7FFFFFFFu - kPrefix - kTerminator;

UINT* Header(BSTR text) { return reinterpret_cast<UINT*>(reinterpret_cast<char*>(text) - kPrefix); }

// A BSTR of byte length bytes, terminated; its content zeroed, or left for
// the caller to fill from source when there is one. Null when too long or
// out of memory.
BSTR AllocBytes(size_t bytes, const void* source) {
  if (bytes > kMaxBytes) return nullptr;
  const size_t size = kPrefix + bytes + kTerminator;
  char* block = static_cast<char*>(source ? CoTaskMemAlloc(size) : qp::com::TaskMemAllocZeroed(size));
  if (!block) return nullptr;
  if (source) {
    std::memcpy(block + kPrefix, source, bytes);
    std::memset(block + kPrefix + bytes, 0, kTerminator);
  }
  UINT length = static_cast<UINT>(bytes);
  std::memcpy(block, &length, sizeof length);
  return reinterpret_cast<BSTR>(block + kPrefix);
}

size_t TextLength(const OLECHAR* text) {
  size_t n = 0;
  while (text[n]) ++n;
  return n;
}

// Chars to bytes, or a value AllocBytes refuses when it would overflow.
size_t CharBytes(size_t chars) { return chars > kMaxBytes / 2 ? kMaxBytes + 1 : chars * 2; }

}  // namespace

namespace qp::com {

BSTR DuplicateBstr(BSTR text, bool* ok) {
  *ok = true;
  if (!text) return nullptr;
  BSTR copy = SysAllocStringByteLen(reinterpret_cast<const char*>(text), SysStringByteLen(text));
  *ok = copy != nullptr;
  return copy;
}

}  // namespace qp::com

extern "C" {

COMRT_API BSTR SysAllocString(const OLECHAR* text) {
  if (!text) return nullptr;
  size_t chars = TextLength(text);
  if (chars > kMaxBytes / 2) return nullptr;
  return SysAllocStringLen(text, static_cast<UINT>(chars));
}

COMRT_API BSTR SysAllocStringLen(const OLECHAR* text, UINT len) {
  return AllocBytes(CharBytes(len), text);
}

COMRT_API BSTR SysAllocStringByteLen(const char* bytes, UINT len) {
  return AllocBytes(len, bytes);
}

COMRT_API INT SysReAllocStringLen(BSTR* target, const OLECHAR* text, UINT len) {
  if (!target) return FALSE;
  // Allocate before freeing: text may point into the old string.
  BSTR fresh = SysAllocStringLen(text, len);
  if (!fresh) return FALSE;
  if (!text && *target) {
    // Without a source the old content is kept, as a reallocation would.
    size_t keep = std::min<size_t>(SysStringByteLen(*target), size_t{len} * 2);
    std::memcpy(fresh, *target, keep);
  }
  SysFreeString(*target);
  *target = fresh;
  return TRUE;
}

COMRT_API INT SysReAllocString(BSTR* target, const OLECHAR* text) {
  if (!target) return FALSE;
  static constexpr OLECHAR kEmpty[] = {0};
  if (!text) text = kEmpty;
  size_t chars = TextLength(text);
  if (chars > kMaxBytes / 2) return FALSE;
  return SysReAllocStringLen(target, text, static_cast<UINT>(chars));
}

COMRT_API void SysFreeString(BSTR text) {
  if (text) CoTaskMemFree(Header(text));
}

COMRT_API UINT SysStringByteLen(BSTR text) { return text ? *Header(text) : 0; }

COMRT_API UINT SysStringLen(BSTR text) { return SysStringByteLen(text) / 2; }
}
