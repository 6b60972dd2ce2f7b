// What the request object tests share: the object made by ProgID from the
// registered platform module, owned references, and the arguments and
// results of its members as plain values.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/core/utf8.h"
#include "platform/com/activation.h"
#include "platform/com/oleauto.h"
#include "platform/http/xml_http_interfaces.h"
#include "tests/support/platform_module.h"
#include "tests/support/test_support.h"

namespace qp::test {

// Owns one reference.
template <class T>
class Ref {
 public:
  Ref() = default;
  ~Ref() { reset(); }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  void reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }
  T* operator->() const { return p_; }
  T* get() const { return p_; }
  void** put_void() { return reinterpret_cast<void**>(&p_); }

 private:
  T* p_ = nullptr;
};

// An owned VARIANT.
class Var {
 public:
  Var() { VariantInit(&v_); }
  explicit Var(const std::string& utf8) : Var() {
    std::u16string text = U16(utf8.c_str());
    v_.vt = VT_BSTR;
    v_.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  }
  explicit Var(bool flag) : Var() {
    v_.vt = VT_BOOL;
    v_.boolVal = flag ? VARIANT_TRUE : VARIANT_FALSE;
  }
  explicit Var(long number) : Var() {
    v_.vt = VT_I4;
    v_.lVal = number;
  }
  Var(Var&& other) noexcept : v_(other.v_) { VariantInit(&other.v_); }
  static Var Bytes(const std::string& bytes);
  ~Var() { VariantClear(&v_); }
  Var(const Var&) = delete;
  Var& operator=(const Var&) = delete;
  VARIANT& get() { return v_; }
  VARIANT* put() { return &v_; }

 private:
  VARIANT v_;
};

inline Var Var::Bytes(const std::string& bytes) {
  Var v;
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
  void* data = nullptr;
  SafeArrayAccessData(array, &data);
  if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
  SafeArrayUnaccessData(array);
  v.v_.vt = VT_ARRAY | VT_UI1;
  v.v_.parray = array;
  return v;
}

// The text of a BSTR as UTF-8; frees it.
inline std::string TakeText(BSTR text) {
  std::string out = text ? qp::core::Utf8FromUtf16(std::u16string_view(text, SysStringLen(text))) : "";
  SysFreeString(text);
  return out;
}

// Registers the platform module (once per test process).
inline void RegisterModuleOnce() {
  static bool registered = false;
  if (registered) return;
  std::string out;
  ASSERT_TRUE(RegisterPlatformModule(&out)) << out;
  registered = true;
}

// A new request object by ProgID ("MSXML2.ServerXMLHTTP.6.0" unless given).
inline bool CreateRequest(Ref<IServerXMLHTTPRequest2>* out, const char16_t* progId = u"MSXML2.ServerXMLHTTP.6.0") {
  CLSID clsid;
  if (FAILED(CLSIDFromProgID(progId, &clsid))) return false;
  return SUCCEEDED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IServerXMLHTTPRequest2,
                                    out->put_void()));
}

// The description of the thread's error info ("" when none).
inline std::string LastErrorDescription() {
  IErrorInfo* info = nullptr;
  if (GetErrorInfo(0, &info) != S_OK || !info) return "";
  BSTR text = nullptr;
  info->GetDescription(&text);
  info->Release();
  return TakeText(text);
}

// open with the verb, the URL, the mode and, when user is not empty, credentials.
inline HRESULT Open(IServerXMLHTTPRequest2* r, const std::string& verb, const std::string& url, bool async,
             const std::string& user = "", const std::string& password = "") {
  Var v(verb), u(url), a(async), none;
  if (user.empty()) return r->open(v.get().bstrVal, u.get().bstrVal, a.get(), none.get(), none.get());
  Var name(user), secret(password);
  return r->open(v.get().bstrVal, u.get().bstrVal, a.get(), name.get(), secret.get());
}

inline HRESULT SetHeader(IServerXMLHTTPRequest2* r, const std::string& name, const std::string& value) {
  Var n(name), v(value);
  return r->setRequestHeader(n.get().bstrVal, v.get().bstrVal);
}

inline HRESULT SendText(IServerXMLHTTPRequest2* r, const std::string& body) {
  Var b(body);
  return r->send(b.get());
}

inline HRESULT SendNothing(IServerXMLHTTPRequest2* r) {
  Var none;
  return r->send(none.get());
}

// waitForResponse with no limit, until done; the failing status otherwise.
inline HRESULT WaitDone(IServerXMLHTTPRequest2* r) {
  Var none;
  VARIANT_BOOL done = VARIANT_FALSE;
  HRESULT hr = r->waitForResponse(none.get(), &done);
  return FAILED(hr) ? hr : done == VARIANT_TRUE ? S_OK : E_FAIL;
}

inline long Status(IServerXMLHTTPRequest2* r) {
  LONG status = 0;
  r->get_status(&status);
  return status;
}

inline std::string StatusText(IServerXMLHTTPRequest2* r) {
  BSTR text = nullptr;
  r->get_statusText(&text);
  return TakeText(text);
}

inline std::string ResponseText(IServerXMLHTTPRequest2* r) {
  BSTR text = nullptr;
  r->get_responseText(&text);
  return TakeText(text);
}

inline std::string ResponseBody(IServerXMLHTTPRequest2* r) {
  Var body;
  if (FAILED(r->get_responseBody(body.put())) || body.get().vt != (VT_ARRAY | VT_UI1)) return "<none>";
  LONG high = -1;
  SafeArrayGetUBound(body.get().parray, 1, &high);
  void* data = nullptr;
  SafeArrayAccessData(body.get().parray, &data);
  std::string bytes(static_cast<const char*>(data), static_cast<size_t>(high + 1));
  SafeArrayUnaccessData(body.get().parray);
  return bytes;
}

inline std::string ResponseHeaders(IServerXMLHTTPRequest2* r) {
  BSTR text = nullptr;
  r->getAllResponseHeaders(&text);
  return TakeText(text);
}

// A test with a request object made by ProgID in an apartment of its own.
class XmlHttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    RegisterModuleOnce();
    ASSERT_TRUE(CreateRequest(&request_));
  }
  void TearDown() override {
    request_.reset();
    CoUninitialize();
  }
  Ref<IServerXMLHTTPRequest2> request_;
};

}  // namespace qp::test
