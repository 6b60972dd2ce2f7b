/*
 * Turns the loosely typed arguments of the request's methods into plain flags, UTF-8 text, bytes
 * and milliseconds. Each converter looks through a by-reference VARIANT first, then takes absence
 * as a valid answer with its own default, and reports a type it cannot convert through its return
 * value.
 */
#include "platform/http/xml_http_args.h"

#include "platform/http/http_text.h"

namespace qp::http {

namespace {

const VARIANT& Deref(const VARIANT& v) {
  return v.vt == (VT_BYREF | VT_VARIANT) && v.pvarVal ? *v.pvarVal : v;
}

bool ByteArray(SAFEARRAY* array, std::string* bytes) {
  VARTYPE vt = VT_EMPTY;
  if (!array || SafeArrayGetDim(array) != 1 || FAILED(SafeArrayGetVartype(array, &vt)) || vt != VT_UI1) return false;
  LONG low = 0, high = -1;
  SafeArrayGetLBound(array, 1, &low);
  SafeArrayGetUBound(array, 1, &high);
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(array, &data))) return false;
  // Both bounds are inclusive: 0 to 4 gives 5 bytes, and an empty vector, 0 to -1, gives 0 bytes
  // and still succeeds.
  bytes->assign(static_cast<const char*>(data), static_cast<size_t>(high - low + 1));
  SafeArrayUnaccessData(array);
  return true;
}

}  // namespace

bool IsAbsent(const VARIANT& in) {
  const VARIANT& v = Deref(in);
  return v.vt == VT_EMPTY || v.vt == VT_NULL || (v.vt == VT_ERROR && v.scode == DISP_E_PARAMNOTFOUND);
}

std::optional<bool> AsyncArgument(const VARIANT& in) {
  if (IsAbsent(in)) return true;
  VARIANT flag;
  VariantInit(&flag);
  // The conversion goes into a local, so the caller's VARIANT stays as it was; nullopt means "not
  // convertible", which is not the same as false.
  if (FAILED(VariantChangeType(&flag, &Deref(in), 0, VT_BOOL))) return std::nullopt;
  return flag.boolVal == VARIANT_TRUE;
}

bool TextArgument(const VARIANT& in, std::optional<std::string>* out) {
  const VARIANT& v = Deref(in);
  out->reset();
  if (IsAbsent(v)) return true;
  if (v.vt == VT_BSTR) {
    *out = Utf8FromBstr(v.bstrVal);
    return true;
  }
  if (v.vt == (VT_BYREF | VT_BSTR) && v.pbstrVal) {
    *out = Utf8FromBstr(*v.pbstrVal);
    return true;
  }
  return false;
}

bool BodyArgument(const VARIANT& in, bool* hasBody, std::string* bytes) {
  const VARIANT& v = Deref(in);
  bytes->clear();
  *hasBody = !IsAbsent(v);
  if (!*hasBody) return true;
  if (v.vt == VT_BSTR) {
    *bytes = Utf8FromBstr(v.bstrVal);
    return true;
  }
  if (v.vt == (VT_ARRAY | VT_UI1)) return ByteArray(v.parray, bytes);
  if (v.vt == (VT_BYREF | VT_ARRAY | VT_UI1) && v.pparray) return ByteArray(*v.pparray, bytes);
  return false;
}

bool SecondsArgument(const VARIANT& in, long* millis) {
  *millis = -1;
  if (IsAbsent(in)) return true;
  VARIANT number;
  VariantInit(&number);
  if (FAILED(VariantChangeType(&number, &Deref(in), 0, VT_R8))) return false;
  // 2.5 seconds become 2500; zero stays 0 and is not "no limit", while a negative number keeps the
  // -1 set above.
  if (number.dblVal >= 0) *millis = static_cast<long>(number.dblVal * 1000);
  return true;
}

}  // namespace qp::http
