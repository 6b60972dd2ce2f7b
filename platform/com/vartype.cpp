// Which variant types exist and how big their values are.
#include "platform/com/oleauto_internal.h"

namespace qp::com {

namespace {

// Types that hold a value of their own (and so may sit in an array or
// behind a BYREF pointer).
bool IsValueType(VARTYPE base) { return ElementSize(base) != 0 && base != VT_VARIANT; }

}  // namespace

ULONG ElementSize(VARTYPE base) {
  switch (base) {
    case VT_I1:
    case VT_UI1: return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL: return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR: return 4;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_CY:
    case VT_DATE: return 8;
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_UNKNOWN: return sizeof(void*);
    case VT_DECIMAL: return sizeof(DECIMAL);
    case VT_VARIANT: return sizeof(VARIANT);
    default: return 0;
  }
}

bool IsValidVariantType(VARTYPE vt) {
  VARTYPE base = vt & VT_TYPEMASK;
  VARTYPE flags = vt & ~VT_TYPEMASK;
  if (flags & ~(VT_ARRAY | VT_BYREF)) return false;
  if (flags == 0) return base == VT_EMPTY || base == VT_NULL || IsValueType(base);
  // Arrays and references may also hold VARIANTs, never EMPTY or NULL.
  return base == VT_VARIANT || IsValueType(base);
}

}  // namespace qp::com
