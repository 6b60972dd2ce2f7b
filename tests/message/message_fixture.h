// The message classes as a host reaches them: the built module registered
// in the test's own platform home, objects made by activation, members
// called early-bound or by name through IDispatch.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "QuillpostObj.h"
#include "frame/com_ptr.h"
#include "platform/com/activation.h"
#include "tests/frame/loaded_module.h"
#include "tests/support/test_support.h"

namespace qp::test {

using qp::frame::ComPtr;

// The names in a folder, sorted, without "." and "..".
inline std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A file-size limit for the scope, as a full disk would cut a write short.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &old_);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    ok_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &old_); }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  bool ok() const { return ok_; }

 private:
  rlimit old_ = {};
  bool ok_ = false;
};

// Kills a child process in the middle of save (a fresh copy of the old file
// each round, the kill at a varying moment) and counts the rounds that left
// the file neither old nor complete.
inline int TornSaves(int rounds, const std::string& file, const std::string& old, const std::string& fresh,
                     const std::function<void()>& save) {
  const std::string folder = file.substr(0, file.rfind('/'));
  const std::string base = file.substr(file.rfind('/') + 1);
  int torn = 0;
  for (int round = 0; round < rounds; ++round) {
    WriteFile(file, old);
    const pid_t pid = ::fork();
    if (pid < 0) {
      ADD_FAILURE() << "fork failed";
      break;
    }
    if (pid == 0) {
      save();
      ::_exit(0);
    }
    ::usleep(5000 * (1 + round % 16));
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    const std::string now = ReadFile(file);
    for (const std::string& name : FolderEntries(folder)) {
      if (name != base) ::unlink((folder + "/" + name).c_str());  // what a killed save left
    }
    if (now == old || now == fresh) continue;
    ++torn;
    ADD_FAILURE() << "round " << round << ": " << now.size() << " bytes of " << fresh.size() << ", status "
                  << status;
  }
  return torn;
}

class MessageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(module_.ok());
    ASSERT_EQ(module_.DllRegisterServer(), S_OK);
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  }
  void TearDown() override { CoUninitialize(); }

  template <class Itf>
  static ComPtr<Itf> New(REFCLSID clsid, REFIID iid) {
    ComPtr<Itf> object;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, iid, object.put_void()), S_OK);
    return object;
  }

  LoadedModule module_;
};

// A BSTR owned by the test; null for a null text.
class Bstr {
 public:
  explicit Bstr(const char* utf8) : text_(utf8 ? SysAllocString(U16(utf8).c_str()) : nullptr) {}
  ~Bstr() { SysFreeString(text_); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  operator BSTR() const { return text_; }

 private:
  BSTR text_;
};

// UTF-8 of a BSTR the caller owned, which is freed; "(null)" for null.
inline std::string Take(BSTR text) {
  std::string out = text ? U8(std::u16string(text, SysStringLen(text))) : "(null)";
  SysFreeString(text);
  return out;
}

// A VARIANT owned by the test.
struct Var {
  VARIANT v;
  Var() { VariantInit(&v); }
  explicit Var(LONG n) : Var() {
    v.vt = VT_I4;
    v.lVal = n;
  }
  explicit Var(const char* utf8) : Var() {
    v.vt = VT_BSTR;
    v.bstrVal = utf8 ? SysAllocString(U16(utf8).c_str()) : nullptr;
  }
  explicit Var(IUnknown* object) : Var() {
    v.vt = VT_UNKNOWN;
    v.punkVal = object;
    if (object) object->AddRef();
  }
  static Var Bool(VARIANT_BOOL b) {
    Var out;
    out.v.vt = VT_BOOL;
    out.v.boolVal = b;
    return out;
  }
  static Var Bytes(const std::string& bytes) {
    Var out;
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
    void* data = nullptr;
    SafeArrayAccessData(array, &data);
    if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
    SafeArrayUnaccessData(array);
    out.v.vt = VT_ARRAY | VT_UI1;
    out.v.parray = array;
    return out;
  }
  Var(Var&& other) noexcept : v(other.v) { VariantInit(&other.v); }
  Var(const Var& other) : Var() { VariantCopy(&v, &other.v); }
  ~Var() { VariantClear(&v); }
};

// The bytes of a one-dimensional byte array VARIANT; "(empty)" for VT_EMPTY.
inline std::string BytesOf(const VARIANT& value) {
  if (value.vt == VT_EMPTY) return "(empty)";
  if (value.vt != (VT_ARRAY | VT_UI1)) return "(vt " + std::to_string(value.vt) + ")";
  LONG low = 0;
  LONG high = -1;
  SafeArrayGetLBound(value.parray, 1, &low);
  SafeArrayGetUBound(value.parray, 1, &high);
  void* data = nullptr;
  SafeArrayAccessData(value.parray, &data);
  std::string out(static_cast<const char*>(data), static_cast<size_t>(high - low + 1));
  SafeArrayUnaccessData(value.parray);
  return out;
}

// The items of a header collection as "key=value", "|"-separated; "(null)"
// for no collection.
inline std::string HeaderPairs(IHeaderCollection* headers) {
  if (!headers) return "(null)";
  LONG n = 0;
  headers->get_Count(&n);
  std::string out;
  for (LONG i = 0; i < n; ++i) {
    ComPtr<IHeaderItem> item;
    headers->Item(i, item.put());
    BSTR key = nullptr;
    BSTR value = nullptr;
    item->get_HeaderKey(&key);
    item->get_HeaderValue(&value);
    out += (i ? "|" : "") + Take(key) + "=" + Take(value);
  }
  return out;
}

// Calls a member by name (arguments in declared order); a property put
// passes its value as the named DISPID_PROPERTYPUT argument.
inline HRESULT CallByName(IDispatch* object, const char* name, WORD flags, std::vector<Var> args,
                          Var* result = nullptr) {
  std::u16string wide = U16(name);
  LPOLESTR names[] = {wide.data()};
  DISPID dispid = 0;
  HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, 0, &dispid);
  if (FAILED(hr)) return hr;
  std::vector<VARIANT> reversed;
  for (auto it = args.rbegin(); it != args.rend(); ++it) reversed.push_back(it->v);
  DISPID put = DISPID_PROPERTYPUT;
  DISPPARAMS params = {reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  if (flags == DISPATCH_PROPERTYPUT) {
    params.rgdispidNamedArgs = &put;
    params.cNamedArgs = 1;
  }
  Var ignored;
  EXCEPINFO info = {};
  UINT argErr = 0;
  hr = object->Invoke(dispid, IID_NULL, 0, flags, &params, result ? &result->v : &ignored.v, &info, &argErr);
  SysFreeString(info.bstrSource);
  SysFreeString(info.bstrDescription);
  SysFreeString(info.bstrHelpFile);
  return hr;
}

inline std::string GetTextByName(IDispatch* object, const char* name, std::vector<Var> args = {}) {
  Var result;
  HRESULT hr = CallByName(object, name, DISPATCH_PROPERTYGET | DISPATCH_METHOD, std::move(args), &result);
  if (FAILED(hr)) return "(failed)";
  if (result.v.vt == VT_I4) return std::to_string(result.v.lVal);
  if (result.v.vt != VT_BSTR) return "(vt " + std::to_string(result.v.vt) + ")";
  return U8(std::u16string(result.v.bstrVal, SysStringLen(result.v.bstrVal)));
}

// The description of the thread's error info, or "(none)".
inline std::string ErrorDescription() {
  IErrorInfo* info = nullptr;
  if (GetErrorInfo(0, &info) != S_OK || !info) return "(none)";
  BSTR text = nullptr;
  info->GetDescription(&text);
  info->Release();
  return Take(text);
}

}  // namespace qp::test
