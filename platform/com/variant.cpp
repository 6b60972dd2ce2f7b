// VARIANT lifetime: init, clear, copy, copy with dereference. A VARIANT owns
// its BSTR, its interface reference and its array; a BYREF one owns nothing.
#include "platform/com/oleauto_internal.h"

using qp::com::IsValidVariantType;

namespace {

bool IsInterface(VARTYPE vt) { return vt == VT_DISPATCH || vt == VT_UNKNOWN; }

// Copies a value with a valid, non-BYREF type into out (taken as empty),
// duplicating what the value owns.
HRESULT CopyValue(const VARIANT& src, VARIANT* out) {
  *out = src;
  if (src.vt & VT_ARRAY) {
    out->vt = VT_EMPTY;
    SAFEARRAY* copy = nullptr;
    HRESULT hr = SafeArrayCopy(src.parray, &copy);
    if (FAILED(hr)) return hr;
    out->parray = copy;
    out->vt = src.vt;
  } else if (src.vt == VT_BSTR) {
    bool ok;
    out->bstrVal = qp::com::DuplicateBstr(src.bstrVal, &ok);
    if (!ok) {
      out->vt = VT_EMPTY;
      return E_OUTOFMEMORY;
    }
  } else if (IsInterface(src.vt) && src.punkVal) {
    src.punkVal->AddRef();
  }
  return S_OK;
}

// Copies what a BYREF value points at into out (taken as empty).
HRESULT CopyReferenced(const VARIANT& src, VARIANT* out) {
  VARTYPE vt = src.vt & ~VT_BYREF;
  if (!src.byref) return E_INVALIDARG;
  VARIANT value;
  std::memset(&value, 0, sizeof value);
  if (vt == VT_VARIANT) {
    const VARIANT& inner = *src.pvarVal;
    if (inner.vt == (VT_VARIANT | VT_BYREF)) return E_INVALIDARG;
    if (!IsValidVariantType(inner.vt)) return DISP_E_BADVARTYPE;
    return (inner.vt & VT_BYREF) ? (*out = inner, S_OK) : CopyValue(inner, out);
  }
  if (vt & VT_ARRAY) {
    value.parray = *src.pparray;
  } else if (vt == VT_DECIMAL) {
    value.decVal = *src.pdecVal;  // overlays vt, which is set below
  } else {
    std::memcpy(&value.llVal, src.byref, qp::com::ElementSize(vt));
  }
  value.vt = vt;
  return CopyValue(value, out);
}

// Puts a finished value into dest, clearing what dest held; on failure
// value is released and dest stays as it was.
HRESULT Replace(VARIANT* dest, VARIANT* value) {
  HRESULT hr = VariantClear(dest);
  if (FAILED(hr)) {
    VariantClear(value);
    return hr;
  }
  *dest = *value;
  return S_OK;
}

}  // namespace

extern "C" {

COMRT_API void VariantInit(VARIANTARG* v) {
  if (!v) return;
  v->vt = VT_EMPTY;
  v->wReserved1 = v->wReserved2 = v->wReserved3 = 0;
}

COMRT_API HRESULT VariantClear(VARIANTARG* v) {
  if (!v) return E_INVALIDARG;
  if (!IsValidVariantType(v->vt)) return DISP_E_BADVARTYPE;
  if (!(v->vt & VT_BYREF)) {
    if (v->vt & VT_ARRAY) {
      HRESULT hr = SafeArrayDestroy(v->parray);
      if (FAILED(hr)) return hr;
    } else if (v->vt == VT_BSTR) {
      SysFreeString(v->bstrVal);
    } else if (IsInterface(v->vt) && v->punkVal) {
      v->punkVal->Release();
    }
  }
  v->vt = VT_EMPTY;
  return S_OK;
}

COMRT_API HRESULT VariantCopy(VARIANTARG* dest, const VARIANTARG* src) {
  if (!dest || !src) return E_INVALIDARG;
  if (!IsValidVariantType(src->vt)) return DISP_E_BADVARTYPE;
  if (dest == src) return S_OK;
  VARIANT copy;
  HRESULT hr = (src->vt & VT_BYREF) ? (copy = *src, S_OK) : CopyValue(*src, &copy);
  if (FAILED(hr)) return hr;
  return Replace(dest, &copy);
}

COMRT_API HRESULT VariantCopyInd(VARIANT* dest, const VARIANTARG* src) {
  if (!dest || !src) return E_INVALIDARG;
  if (!IsValidVariantType(src->vt)) return DISP_E_BADVARTYPE;
  if (!(src->vt & VT_BYREF)) return VariantCopy(dest, src);
  VARIANT copy;
  HRESULT hr = CopyReferenced(*src, &copy);
  if (FAILED(hr)) return hr;
  return Replace(dest, &copy);
}
}
