// Texts across the COM boundary: an owned BSTR, and the server settings'
// texts and numbers as the Exchange code reads them (UTF-8).
#pragma once

#include <string>

#include "QuillpostObj.h"
#include "platform/com/oleauto.h"

namespace qp::exchange {

class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(const std::string& utf8);
  ~Bstr() { SysFreeString(text_); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;

  BSTR get() const { return text_; }
  BSTR* put();
  BSTR Detach() {
    BSTR out = text_;
    text_ = nullptr;
    return out;
  }
  // The text as UTF-8 (empty for null).
  std::string Utf8() const;

 private:
  BSTR text_ = nullptr;
};

// An owned VARIANT argument.
class Variant {
 public:
  Variant() { VariantInit(&v_); }
  ~Variant() { VariantClear(&v_); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
  static Variant Text(const std::string& utf8) { return Variant(VT_BSTR, &VARIANT::bstrVal, Bstr(utf8).Detach()); }
  static Variant Bool(bool value) { return Variant(VT_BOOL, &VARIANT::boolVal, value ? VARIANT_TRUE : VARIANT_FALSE); }
  static Variant Long(LONG value) { return Variant(VT_I4, &VARIANT::lVal, value); }
  VARIANT& get() { return v_; }

 private:
  template <class Field, class Value>
  Variant(VARTYPE type, Field VARIANT::*field, Value value) : Variant() {
    V_VT(&v_) = type;
    v_.*field = value;
  }
  VARIANT v_;
};

using TextSetting = HRESULT (STDMETHODCALLTYPE IMailServer::*)(BSTR*);
using NumberSetting = HRESULT (STDMETHODCALLTYPE IMailServer::*)(LONG*);

// Empty, or 0, when there are no settings or the getter fails.
std::string SettingText(IMailServer* server, TextSetting get);
LONG SettingNumber(IMailServer* server, NumberSetting get);

}  // namespace qp::exchange
