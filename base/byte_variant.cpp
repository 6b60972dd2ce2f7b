/*
 * Converts between byte buffers and VARIANTs holding byte arrays. Writing starts from an empty
 * vector and sets its data pointer and element count directly, which avoids a zero fill; reading
 * picks a copier by the VARIANT's type and hands back a newly allocated buffer. The copiers set
 * the outputs only on success, so the null and 0 stored beforehand survive a failure.
 */
#include "base/byte_variant.h"

#include <cstdlib>
#include <cstring>

namespace {

// A one-dimensional array of one-byte elements, copied into a new buffer.
bool ReadByteArray(SAFEARRAY* array, BYTE** bytes, DWORD* count) {
  if (!array || SafeArrayGetDim(array) != 1 || SafeArrayGetElemsize(array) != 1) return false;
  LONG lower = 0;
  LONG upper = 0;
  if (FAILED(SafeArrayGetLBound(array, 1, &lower)) || FAILED(SafeArrayGetUBound(array, 1, &upper)))
    return false;
  // Both bounds are inclusive: 0 and 9 give 10, and an empty array's 0 and -1 give 0. The 64-bit
  // arithmetic cannot overflow as a LONG difference could.
  const int64_t n = static_cast<int64_t>(upper) - lower + 1;
  if (n < 0 || static_cast<uint64_t>(n) > array->rgsabound[0].cElements) return false;
  // Every byte but the terminator is written below: no zero fill.
  BYTE* out = static_cast<BYTE*>(std::malloc(static_cast<size_t>(n) + 1));
  if (!out) return false;
  out[n] = 0;
  if (n > 0) {
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(array, &data))) {
      std::free(out);
      return false;
    }
    std::memcpy(out, data, static_cast<size_t>(n));
    SafeArrayUnaccessData(array);
  }
  *bytes = out;
  *count = static_cast<DWORD>(n);
  return true;
}

// The string's UTF-16 units up to its first NUL, low byte first.
bool ReadBstrBytes(BSTR text, BYTE** bytes, DWORD* count) {
  // A null BSTR has length 0, so it succeeds with a count of 0 and a buffer holding just the
  // terminator.
  const UINT len = SysStringLen(text);
  UINT units = 0;
  while (units < len && text[units]) ++units;
  const size_t n = static_cast<size_t>(units) * 2;
  BYTE* out = static_cast<BYTE*>(std::calloc(n + 1, 1));
  if (!out) return false;
  for (UINT i = 0; i < units; ++i) {
    // The unit 0x20AC is stored as AC, then 20.
    out[2 * i] = static_cast<BYTE>(text[i] & 0xFF);
    out[2 * i + 1] = static_cast<BYTE>(text[i] >> 8);
  }
  *bytes = out;
  *count = static_cast<DWORD>(n);
  return true;
}

}  // namespace

SAFEARRAY* UnfilledByteArray(size_t count) {
  if (count > 0xFFFFFFFFu) return nullptr;
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, 0);
  if (!array || count == 0) return array;
  // On failure the old block still belongs to the array, so SafeArrayDestroy releases both.
  void* data = CoTaskMemRealloc(array->pvData, count);
  if (!data) {
    SafeArrayDestroy(array);
    return nullptr;
  }
  array->pvData = data;
  array->rgsabound[0].cElements = static_cast<ULONG>(count);
  return array;
}

bool AdoptBytesAsVariant(void* bytes, size_t count, VARIANT* out) {
  if (!bytes || count == 0 || count > 0xFFFFFFFFu || !out) return false;
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, 0);
  if (!array) return false;
  // The empty vector's own block goes first, or replacing the pointer would leak it. Nothing after
  // this can fail, so bytes changes hands only on success.
  CoTaskMemFree(array->pvData);
  array->pvData = bytes;
  array->rgsabound[0].cElements = static_cast<ULONG>(count);
  out->vt = VT_ARRAY | VT_UI1;
  out->parray = array;
  return true;
}

bool BytesToVariant(const void* bytes, LONG count, VARIANT* out) {
  if (!bytes || count <= 0 || !out) return false;
  SAFEARRAY* array = UnfilledByteArray(static_cast<size_t>(count));
  if (!array) return false;
  std::memcpy(array->pvData, bytes, static_cast<size_t>(count));
  out->vt = VT_ARRAY | VT_UI1;
  out->parray = array;
  return true;
}

bool VariantToBytes(const VARIANT* value, BYTE** bytes, DWORD* count) {
  if (!bytes || !count) return false;
  *bytes = nullptr;
  *count = 0;
  if (!value) return false;
  const VARTYPE vt = value->vt;
  if (vt == VT_BSTR) return ReadBstrBytes(value->bstrVal, bytes, count);
  if ((vt & VT_ARRAY) && !(vt & VT_BYREF)) return ReadByteArray(value->parray, bytes, count);
  if ((vt & VT_ARRAY) && (vt & VT_BYREF))
    return value->pparray && ReadByteArray(*value->pparray, bytes, count);
  // Only one level is followed: a BSTR or a by-reference array in the inner VARIANT gives false.
  if (vt == (VT_BYREF | VT_VARIANT)) {
    const VARIANT* inner = value->pvarVal;
    if (inner && (inner->vt & VT_ARRAY) && !(inner->vt & VT_BYREF))
      return ReadByteArray(inner->parray, bytes, count);
  }
  return false;
}
