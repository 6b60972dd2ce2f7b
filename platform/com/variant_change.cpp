// VariantChangeType(Ex): coercion between the Automation value types. Text is
// always read and written with "." as decimal point and en-US dates, whatever
// the locale, so results never depend on the machine's settings.
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "platform/com/oleauto_internal.h"

namespace {

// Converts a VARIANT to another type by way of owned intermediate values. VariantChangeTypeEx
// copies and dereferences the source, Coerce chooses a route by source and target type, and the
// result replaces dest at the very end. Numeric routes meet in Number: ToNumber or ParseNumber
// fills it, and FromNumber checks the target's range and stores the payload. ToText makes strings,
// and an object is replaced by its default property, which goes through VariantChangeTypeEx once
// more. Coerce sets the result's type last, so a failed conversion leaves a result that still
// reads as empty and owns nothing.
constexpr double kDateLow = -657435.0;  // exclusive bounds of a DATE (years 100..9999)
constexpr double kDateHigh = 2958466.0;

// A numeric source value, reduced to one of three exact kinds.
struct Number {
  // Selects which of i, u and d holds the value; the factories below leave the other two at zero.
  // Keeping 64-bit integers out of double preserves values above 2^53 exactly.
  enum Kind { kSigned, kUnsigned, kReal } kind = kSigned;
  int64_t i = 0;
  uint64_t u = 0;
  double d = 0;
  bool fromBool = false;  // VARIANT_TRUE wraps into unsigned types as Windows does
};

Number Signed(int64_t v) { return {Number::kSigned, v, 0, 0, false}; }
Number Unsigned(uint64_t v) { return {Number::kUnsigned, 0, v, 0, false}; }
Number Real(double v) { return {Number::kReal, 0, 0, v, false}; }

bool IsBlank(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f';
}

// Narrows the view without copying, so the result is valid just as long as the characters it came
// from.
std::u16string_view Trim(std::u16string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Uses the stored length, so embedded null characters stay part of the text and make a number
// invalid. A null BSTR reads as empty text.
std::u16string_view TextOf(BSTR b) {
  return b ? std::u16string_view(b, SysStringLen(b)) : std::u16string_view();
}

// ascii must consist of letters: setting bit 0x20 lowercases a letter but would alter some other
// characters.
bool EqualsNoCase(std::u16string_view a, const char* ascii) {
  size_t n = std::strlen(ascii);
  if (a.size() != n) return false;
  for (size_t k = 0; k < n; ++k) {
    char16_t c = a[k];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    if (c != static_cast<unsigned char>(ascii[k] | 0x20)) return false;
  }
  return true;
}

// Decimal text split up: the digits (without sign) as from_chars reads them.
struct DecimalText {
  std::string ascii;
  bool negative = false;
  bool integral = true;  // no point, no exponent
  long magnitude10 = 0;  // rough power of ten, to tell overflow from underflow
};

// [sign] digits [. digits] [E [sign] digits], blanks around.
bool ScanDecimal(std::u16string_view s, DecimalText* d) {
  s = Trim(s);
  size_t k = 0;
  auto digit = [&] { return k < s.size() && s[k] >= u'0' && s[k] <= u'9'; };
  auto take = [&] { d->ascii.push_back(static_cast<char>(s[k++])); };
  // The sign is kept apart because from_chars accepts no leading plus, and the unsigned parse no
  // minus either.
  if (k < s.size() && (s[k] == u'+' || s[k] == u'-')) d->negative = s[k++] == u'-';
  int significant = 0, digits = 0;
  for (; digit(); ++digits) {
    // Leading zeros don't count towards the magnitude: "007" has one significant digit, "120" has
    // three.
    if (significant || s[k] != u'0') ++significant;
    take();
  }
  if (k < s.size() && s[k] == u'.') {
    d->integral = false;
    // take() copies the point itself before the digits after it. Either side may be empty, as in
    // "5." or ".5", but a lone "." has no digits and fails below.
    for (take(); digit(); ++digits) take();
  }
  if (digits == 0) return false;
  long exponent = 0;
  if (k < s.size() && (s[k] == u'e' || s[k] == u'E')) {
    d->integral = false;
    take();
    bool negativeExp = k < s.size() && s[k] == u'-';
    if (k < s.size() && (s[k] == u'+' || s[k] == u'-')) ++k;
    if (negativeExp) d->ascii.push_back('-');
    if (!digit()) return false;
    while (digit()) {
      // The exponent stops growing once it reaches 100000, so a long run of digits can't overflow
      // it. The digits are still copied to the text.
      if (exponent < 100000) exponent = exponent * 10 + (s[k] - u'0');
      take();
    }
    if (negativeExp) exponent = -exponent;
  }
  // "12e5" gives 2 + 5 = 7 and "1e-400" gives 1 - 400 = -399. The sign is what ParseNumber needs.
  d->magnitude10 = significant + exponent;
  return k == s.size();
}

HRESULT ParseNumber(BSTR text, Number* out) {
  DecimalText d;
  if (!ScanDecimal(TextOf(text), &d)) return DISP_E_TYPEMISMATCH;
  const char* first = d.ascii.data();
  const char* last = first + d.ascii.size();
  uint64_t magnitude = 0;
  // Whole numbers are tried as 64-bit integers first to stay exact. One too large for that falls
  // through and is read as a double.
  if (d.integral && std::from_chars(first, last, magnitude).ec == std::errc()) {
    if (!d.negative) {
      *out = magnitude <= INT64_MAX ? Signed(static_cast<int64_t>(magnitude)) : Unsigned(magnitude);
      return S_OK;
    }
    // The magnitude of INT64_MIN is one more than INT64_MAX, so it is allowed here. Subtracting
    // from zero in unsigned arithmetic forms the negative bit pattern without signed overflow.
    if (magnitude <= uint64_t{INT64_MAX} + 1) {
      *out = Signed(static_cast<int64_t>(0 - magnitude));
      return S_OK;
    }
  }
  double value = 0;
  auto result = std::from_chars(first, last, value);
  if (result.ec == std::errc::result_out_of_range) {
    // from_chars reports the same error for too large and too small. "1e400" has magnitude 401 and
    // overflows, while "1e-400" has -399 and reads as zero.
    if (d.magnitude10 > 0) return DISP_E_OVERFLOW;
    value = 0;  // too small to represent reads as zero
  } else if (result.ec != std::errc() || result.ptr != last) {
    return DISP_E_TYPEMISMATCH;
  }
  *out = Real(d.negative ? -value : value);
  return S_OK;
}

// The numeric value of a source variant (non-BYREF, already resolved).
HRESULT ToNumber(const VARIANT& v, VARTYPE target, Number* out) {
  switch (v.vt) {
    case VT_EMPTY: *out = Signed(0); return S_OK;
    // CHAR may be unsigned depending on the platform, so the cast makes sure that 0xFF reads as
    // -1.
    case VT_I1: *out = Signed(static_cast<int8_t>(v.cVal)); return S_OK;
    case VT_I2: *out = Signed(v.iVal); return S_OK;
    case VT_I4: *out = Signed(v.lVal); return S_OK;
    case VT_INT: *out = Signed(v.intVal); return S_OK;
    case VT_I8: *out = Signed(v.llVal); return S_OK;
    case VT_UI1: *out = Unsigned(v.bVal); return S_OK;
    case VT_UI2: *out = Unsigned(v.uiVal); return S_OK;
    case VT_UI4: *out = Unsigned(v.ulVal); return S_OK;
    case VT_UINT: *out = Unsigned(v.uintVal); return S_OK;
    case VT_UI8: *out = Unsigned(v.ullVal); return S_OK;
    case VT_R4: *out = Real(v.fltVal); return S_OK;
    case VT_R8: *out = Real(v.dblVal); return S_OK;
    case VT_DATE: *out = Real(v.date); return S_OK;
    case VT_BOOL:
      *out = Signed(v.boolVal ? -1 : 0);
      // Set for a real VT_BOOL source so that ToInteger wraps -1 into an unsigned target instead
      // of reporting overflow.
      out->fromBool = true;
      return S_OK;
    case VT_BSTR: {
      std::u16string_view text = Trim(TextOf(v.bstrVal));
      if (target == VT_BOOL && (EqualsNoCase(text, "true") || EqualsNoCase(text, "false"))) {
        *out = Signed(EqualsNoCase(text, "true") ? -1 : 0);
        return S_OK;
      }
      if (target == VT_DATE) {
        DATE d;
        if (!qp::com::ParseDate(text, &d)) return DISP_E_TYPEMISMATCH;
        *out = Real(d);
        return S_OK;
      }
      // Also reached for a Boolean target when the text is neither word, so "2" becomes true and
      // "yes" is a type mismatch.
      return ParseNumber(v.bstrVal, out);
    }
    default: return DISP_E_TYPEMISMATCH;
  }
}

// Round half to even, the rule Automation uses for reals to integers.
double RoundHalfEven(double d) {
  double f = std::floor(d);
  double diff = d - f;
  // 2.5 has floor 2, which is even, and stays 2; 3.5 has floor 3 and goes up to 4; -1.5 has floor
  // -2 and stays there. NaN fails both tests and comes back as NaN for ToInteger to reject.
  if (diff > 0.5 || (diff == 0.5 && std::fmod(f, 2.0) != 0)) f += 1;
  return f;
}

// Range of an integer target; unsigned maxima in umax.
bool IntegerRange(VARTYPE vt, int64_t* min, uint64_t* umax) {
  switch (vt) {
    case VT_I1:
      *min = INT8_MIN;
      *umax = INT8_MAX;
      return true;
    case VT_I2:
      *min = INT16_MIN;
      *umax = INT16_MAX;
      return true;
    case VT_I4:
    case VT_INT:
      *min = INT32_MIN;
      *umax = INT32_MAX;
      return true;
    case VT_I8:
      *min = INT64_MIN;
      *umax = INT64_MAX;
      return true;
    case VT_UI1:
      *min = 0;
      *umax = UINT8_MAX;
      return true;
    case VT_UI2:
      *min = 0;
      *umax = UINT16_MAX;
      return true;
    case VT_UI4:
    case VT_UINT:
      *min = 0;
      *umax = UINT32_MAX;
      return true;
    case VT_UI8:
      *min = 0;
      *umax = UINT64_MAX;
      return true;
    default: return false;
  }
}

// The value as an integer of the target's range, in two's complement bits.
HRESULT ToInteger(const Number& n, int64_t min, uint64_t umax, uint64_t* bits) {
  switch (n.kind) {
    case Number::kSigned:
      if (n.fromBool && min == 0) {
        *bits = static_cast<uint64_t>(n.i) & umax;
        return S_OK;
      }
      // The negative case is settled by min first; the cast to unsigned is made for values of zero
      // or more, where it keeps the value.
      if (n.i < min || (n.i >= 0 && static_cast<uint64_t>(n.i) > umax)) return DISP_E_OVERFLOW;
      *bits = static_cast<uint64_t>(n.i);
      return S_OK;
    case Number::kUnsigned:
      if (n.u > umax) return DISP_E_OVERFLOW;
      *bits = n.u;
      return S_OK;
    case Number::kReal: {
      double r = RoundHalfEven(n.d);
      // umax + 1 as a double is exact for every range (2^63, 2^64 included).
      double limit = static_cast<double>(umax) + 1.0;
      // The test is written in the positive and negated so that NaN fails it as well. For VT_UI1,
      // 255.5 rounds to 256 and overflows, while 255.4 gives 255.
      if (!(r >= static_cast<double>(min) && r < limit)) return DISP_E_OVERFLOW;
      *bits = r < 0 ? static_cast<uint64_t>(static_cast<int64_t>(r)) : static_cast<uint64_t>(r);
      return S_OK;
    }
  }
  return DISP_E_TYPEMISMATCH;
}

double AsDouble(const Number& n) {
  switch (n.kind) {
    case Number::kSigned: return static_cast<double>(n.i);
    case Number::kUnsigned: return static_cast<double>(n.u);
    default: return n.d;
  }
}

// vt must be a type that IntegerRange accepted, with bits already checked against that range. The
// type tag itself is left for Coerce to set.
void StoreInteger(VARTYPE vt, uint64_t bits, VARIANT* out) {
  switch (vt) {
    case VT_I1: out->cVal = static_cast<CHAR>(static_cast<int8_t>(bits)); break;
    case VT_I2: out->iVal = static_cast<SHORT>(bits); break;
    case VT_I4: out->lVal = static_cast<LONG>(bits); break;
    case VT_INT: out->intVal = static_cast<INT>(bits); break;
    case VT_I8: out->llVal = static_cast<LONGLONG>(bits); break;
    case VT_UI1: out->bVal = static_cast<BYTE>(bits); break;
    case VT_UI2: out->uiVal = static_cast<USHORT>(bits); break;
    case VT_UI4: out->ulVal = static_cast<ULONG>(bits); break;
    case VT_UINT: out->uintVal = static_cast<UINT>(bits); break;
    case VT_UI8: out->ullVal = bits; break;
  }
}

HRESULT FromNumber(const Number& n, VARTYPE vt, VARIANT* out) {
  int64_t min;
  uint64_t umax;
  if (IntegerRange(vt, &min, &umax)) {
    uint64_t bits;
    HRESULT hr = ToInteger(n, min, umax, &bits);
    if (FAILED(hr)) return hr;
    StoreInteger(vt, bits, out);
    return S_OK;
  }
  double d = AsDouble(n);
  switch (vt) {
    case VT_R4:
      // A finite value beyond the float range is an overflow, while infinity and NaN carry over as
      // they are.
      if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max()) return DISP_E_OVERFLOW;
      out->fltVal = static_cast<float>(d);
      return S_OK;
    case VT_R8: out->dblVal = d; return S_OK;
    case VT_DATE:
      // The low end is a whole day below the first date because the fraction of a negative date is
      // its time of day: -657434.75 is still on day -657434. NaN fails the test too.
      if (!(d > kDateLow && d < kDateHigh)) return DISP_E_OVERFLOW;
      out->date = d;
      return S_OK;
    case VT_BOOL:
      // Integers are tested in i and u, not through d, and the unused one of the two is zero.
      out->boolVal =
          (n.kind == Number::kReal ? d != 0 : (n.i != 0 || n.u != 0)) ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    default: return DISP_E_TYPEMISMATCH;
  }
}

template <typename T>
void AppendChars(std::u16string* out, T value) {
  // The longest 64-bit integer takes 20 characters including a sign, so 32 is ample.
  char buf[32];
  auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
  for (char* p = buf; p < end; ++p) out->push_back(static_cast<char16_t>(*p));
}

// Reals as Windows shows them: 15 significant digits for R8, 7 for R4,
// exponent form "1E+20" beyond that.
void AppendReal(std::u16string* out, double d, int digits) {
  // -0.0 compares equal to 0, so it is replaced by a positive zero before formatting.
  if (d == 0) d = 0;  // no "-0"
  char buf[48];
  // General format drops trailing zeros and switches to an exponent by size: with 15 digits 0.5
  // gives "0.5", and 1e15 already gives "1E+15".
  auto end = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, digits).ptr;
  for (char* p = buf; p < end; ++p) out->push_back(static_cast<char16_t>(*p == 'e' ? 'E' : *p));
}

// Appends the text of v to out; VT_EMPTY adds nothing and so becomes an empty string. VT_BSTR
// needs no case because Coerce moves equal types across beforehand.
HRESULT ToText(const VARIANT& v, USHORT flags, std::u16string* out) {
  switch (v.vt) {
    case VT_EMPTY: return S_OK;
    case VT_I1: AppendChars(out, static_cast<int>(static_cast<int8_t>(v.cVal))); return S_OK;
    case VT_I2: AppendChars(out, v.iVal); return S_OK;
    case VT_I4: AppendChars(out, v.lVal); return S_OK;
    case VT_INT: AppendChars(out, v.intVal); return S_OK;
    case VT_I8: AppendChars(out, v.llVal); return S_OK;
    case VT_UI1: AppendChars(out, static_cast<unsigned>(v.bVal)); return S_OK;
    case VT_UI2: AppendChars(out, v.uiVal); return S_OK;
    case VT_UI4: AppendChars(out, v.ulVal); return S_OK;
    case VT_UINT: AppendChars(out, v.uintVal); return S_OK;
    case VT_UI8: AppendChars(out, v.ullVal); return S_OK;
    case VT_R4: AppendReal(out, v.fltVal, 7); return S_OK;
    case VT_R8: AppendReal(out, v.dblVal, 15); return S_OK;
    case VT_BOOL:
      // Either flag selects the same English words; without them the numeric value -1 or 0 is
      // written.
      if (flags & (VARIANT_ALPHABOOL | VARIANT_LOCALBOOL))
        out->append(v.boolVal ? u"True" : u"False");
      else
        out->append(v.boolVal ? u"-1" : u"0");
      return S_OK;
    case VT_DATE: return qp::com::FormatDate(v.date, out) ? S_OK : DISP_E_OVERFLOW;
    default: return DISP_E_TYPEMISMATCH;
  }
}

bool IsInterface(VARTYPE vt) { return vt == VT_DISPATCH || vt == VT_UNKNOWN; }

// Targets this coercion produces.
bool IsSupportedTarget(VARTYPE vt) {
  switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_I8:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UI8:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_R8:
    case VT_BOOL:
    case VT_BSTR:
    case VT_DATE:
    case VT_ERROR:
    case VT_DISPATCH:
    case VT_UNKNOWN: return true;
    default: return false;
  }
}

HRESULT ToInterface(const VARIANT& v, VARTYPE vt, VARIANT* out) {
  out->punkVal = nullptr;
  // Nothing and a null pointer both convert to a null interface, with success.
  if (v.vt == VT_EMPTY || !v.punkVal) return S_OK;
  void* p = nullptr;
  // Asks the object even for VT_UNKNOWN, so the result has its own reference. The source keeps its
  // reference, and VariantChangeTypeEx clears that later.
  HRESULT hr = v.punkVal->QueryInterface(vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown, &p);
  if (FAILED(hr)) return hr;
  out->punkVal = static_cast<IUnknown*>(p);
  return S_OK;
}

// An object stands for its value: its default property, read with no arguments.
HRESULT FromDefaultValue(IDispatch* disp, LCID lcid, USHORT flags, VARTYPE vt, VARIANT* out) {
  // A null object has no value to read, and the flag marks the second level, where another object
  // must not be unpacked.
  if (!disp || (flags & VARIANT_NOVALUEPROP)) return DISP_E_TYPEMISMATCH;
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  VARIANT value;
  VariantInit(&value);
  HRESULT hr =
      disp->Invoke(DISPID_VALUE, IID_NULL, lcid, DISPATCH_PROPERTYGET, &none, &value, nullptr, nullptr);
  // The object's own error code is replaced, so callers see a type mismatch for any failure to
  // read the property.
  if (FAILED(hr)) return DISP_E_TYPEMISMATCH;
  // Once only: an object whose value is again an object does not convert.
  hr = VariantChangeTypeEx(out, &value, lcid, flags | VARIANT_NOVALUEPROP, vt);
  // The nested call made its own copy, so the property value is released here whether or not the
  // conversion worked.
  VariantClear(&value);
  return hr;
}

// Converts a resolved (non-BYREF) value; out is empty and receives the result.
HRESULT Coerce(VARIANT* value, LCID lcid, USHORT flags, VARTYPE vt, VARIANT* out) {
  // The tests run from special to general, and their order matters: equal types first, then the
  // empty target, then objects, and finally text and numbers.
  const VARIANT& v = *value;
  if (v.vt == vt) {  // ownership moves over unchanged
    *out = v;
    // Marks the source as empty so that the later VariantClear doesn't free what out now owns.
    value->vt = VT_EMPTY;
    return S_OK;
  }
  if (vt == VT_EMPTY) return S_OK;
  if (!IsSupportedTarget(vt)) return DISP_E_TYPEMISMATCH;
  // Comes before the ordinary conversions so that an object can turn into text or a number.
  // Interface targets are left to ToInterface.
  if (v.vt == VT_DISPATCH && !IsInterface(vt)) return FromDefaultValue(v.pdispVal, lcid, flags, vt, out);
  HRESULT hr = DISP_E_TYPEMISMATCH;
  if (vt == VT_NULL) {
    // Nothing but an empty source becomes VT_NULL here; a source that is already VT_NULL was moved
    // across above.
    hr = v.vt == VT_EMPTY ? S_OK : DISP_E_TYPEMISMATCH;
  } else if (IsInterface(vt)) {
    if (IsInterface(v.vt) || v.vt == VT_EMPTY) hr = ToInterface(v, vt, out);
  } else if (vt == VT_BSTR) {
    std::u16string text;
    hr = ToText(v, flags, &text);
    if (SUCCEEDED(hr)) {
      out->bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
      if (!out->bstrVal) hr = E_OUTOFMEMORY;
    }
  } else if (vt != VT_ERROR) {
    Number n;
    hr = ToNumber(v, vt, &n);
    if (SUCCEEDED(hr)) hr = FromNumber(n, vt, out);
  }
  // The tag is set after the payload is complete. On failure out keeps VT_EMPTY, so the caller has
  // nothing to release.
  if (SUCCEEDED(hr)) out->vt = vt;
  return hr;
}

}  // namespace

extern "C" {

// Converts src to vt and stores it in dest. lcid reaches Invoke when an object is asked for its
// value; the number and text routines here don't use it.
COMRT_API HRESULT VariantChangeTypeEx(VARIANTARG* dest, const VARIANTARG* src, LCID lcid, USHORT flags,
                                      VARTYPE vt) {
  if (!dest || !src) return E_INVALIDARG;
  if (!qp::com::IsValidVariantType(src->vt) || !qp::com::IsValidVariantType(vt)) return DISP_E_BADVARTYPE;
  // Work on an owned, dereferenced copy: dest may be src, and dest changes
  // only when the conversion succeeded.
  VARIANT value;
  // VariantCopyInd clears its destination first, so value needs a valid type before the call.
  VariantInit(&value);
  HRESULT hr = VariantCopyInd(&value, src);
  // A referenced VARIANT may itself hold a reference to a plain value.
  if (SUCCEEDED(hr) && (value.vt & VT_BYREF)) hr = VariantCopyInd(&value, &value);
  // Nothing needs clearing at this point: value is either empty or still a reference, and a
  // reference owns nothing.
  if (FAILED(hr)) return hr;
  VARIANT result;
  // Gives Coerce an empty result, since VT_EMPTY is zero. A conversion to VT_EMPTY returns without
  // touching it.
  std::memset(&result, 0, sizeof result);
  hr = Coerce(&value, lcid, flags, vt, &result);
  // Done before the result is checked, so the copy is released on both paths. If Coerce moved its
  // content away, it is already marked empty.
  VariantClear(&value);
  if (FAILED(hr)) return hr;
  // Old content is released just before the new value goes in. If that fails, for example on a
  // locked array, the finished result is dropped and dest isn't overwritten.
  hr = VariantClear(dest);
  if (FAILED(hr)) {
    VariantClear(&result);
    return hr;
  }
  *dest = result;
  return S_OK;
}

COMRT_API HRESULT VariantChangeType(VARIANTARG* dest, const VARIANTARG* src, USHORT flags, VARTYPE vt) {
  return VariantChangeTypeEx(dest, src, LOCALE_USER_DEFAULT, flags, vt);
}
}
