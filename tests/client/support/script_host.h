// Calls an object through IDispatch by name, as a script host does, and
// keeps what a failed call raised.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/com_ptr.h"
#include "platform/com/oleauto.h"
#include "platform/com/unknown.h"
#include "tests/support/test_support.h"

namespace qp::test {

// A VARIANT that clears itself.
struct Var {
  VARIANT v;
  Var() { VariantInit(&v); }
  ~Var() { VariantClear(&v); }
  Var(const Var&) = delete;
  Var& operator=(const Var&) = delete;
};

// A byte-array VARIANT's bytes; anything else is "(not bytes)".
inline std::string ByteArrayText(const VARIANT& v) {
  if (V_VT(&v) != (VT_ARRAY | VT_UI1)) return "(not bytes)";
  char* data = nullptr;
  SafeArrayAccessData(v.parray, reinterpret_cast<void**>(&data));
  std::string out(data, v.parray->rgsabound[0].cElements);
  SafeArrayUnaccessData(v.parray);
  return out;
}

inline VARIANT Long(LONG value) {
  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = VT_I4;
  v.lVal = value;
  return v;
}
inline VARIANT Bool(VARIANT_BOOL value) {
  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = VT_BOOL;
  v.boolVal = value;
  return v;
}
// The caller clears it (the host owns its arguments).
inline VARIANT Text(const char* utf8) {
  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = VT_BSTR;
  v.bstrVal = SysAllocString(U16(utf8).c_str());
  return v;
}
inline VARIANT Object(IUnknown* p) {
  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = VT_DISPATCH;
  v.pdispVal = static_cast<IDispatch*>(p);
  if (p) p->AddRef();  // the argument owns its reference, as a host's does
  return v;
}

class ScriptHost {
 public:
  explicit ScriptHost(IUnknown* object) {
    EXPECT_EQ(object->QueryInterface(IID_IDispatch, disp_.put_void()), S_OK);
  }

  // args in declared order; they are cleared afterwards.
  HRESULT Call(const char* name, std::vector<VARIANT> args = {}, VARIANT* result = nullptr,
               WORD flags = DISPATCH_METHOD | DISPATCH_PROPERTYGET) {
    DISPID id = Id(name);
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    DISPID named = DISPID_PROPERTYPUT;
    if (flags == DISPATCH_PROPERTYPUT) {
      params.rgdispidNamedArgs = &named;
      params.cNamedArgs = 1;
    }
    Var ignored;
    EXCEPINFO info{};
    UINT argErr = 0;
    HRESULT hr = disp_->Invoke(id, IID_NULL, 0, flags, &params, result ? result : &ignored.v, &info,
                               &argErr);
    source = info.bstrSource ? U8(info.bstrSource) : "";
    description = info.bstrDescription ? U8(info.bstrDescription) : "";
    scode = info.scode;
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrHelpFile);
    for (VARIANT& a : args) VariantClear(&a);
    return hr;
  }
  HRESULT Put(const char* name, VARIANT value) { return Call(name, {value}, nullptr, DISPATCH_PROPERTYPUT); }

  // A property or a method result as text: numbers, TRUE/FALSE, strings,
  // "null" for a null object.
  std::string Get(const char* name) {
    Var result;
    HRESULT hr = Call(name, {}, &result.v);
    if (hr != S_OK) return "failed";
    switch (V_VT(&result.v)) {
      case VT_I4: return std::to_string(result.v.lVal);
      case VT_BOOL: return result.v.boolVal == VARIANT_TRUE ? "TRUE" : result.v.boolVal ? "?" : "FALSE";
      case VT_BSTR: return result.v.bstrVal ? U8(std::u16string(result.v.bstrVal, SysStringLen(result.v.bstrVal))) : "";
      case VT_DISPATCH: return result.v.pdispVal ? "object" : "null";
      case VT_EMPTY: return "EMPTY";
      default: return "VT:" + std::to_string(V_VT(&result.v));
    }
  }

  IDispatch* get() const { return disp_.get(); }

  // From the last call's EXCEPINFO.
  std::string source;
  std::string description;
  SCODE scode = 0;

 private:
  DISPID Id(const char* name) {
    std::u16string wide = U16(name);
    LPOLESTR names[] = {wide.data()};
    DISPID id = DISPID_UNKNOWN;
    EXPECT_EQ(disp_->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK) << name;
    return id;
  }

  qp::frame::ComPtr<IDispatch> disp_;
};

}  // namespace qp::test
