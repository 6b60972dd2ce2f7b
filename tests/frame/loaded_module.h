// The built QuillpostObj.so loaded into the test process as the runtime
// loads it, with its entry points; and small registry readers.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/com/module.h"
#include "platform/registry/registry.h"

namespace qp::test {

// Opens the built module, resolves its exports into typed pointers and attaches it, so tests can
// call the entry points directly. LoadedModule closes the module in its destructor, so nothing
// obtained through it may be used after that. A failed load or missing export is recorded as a
// test failure, and ok() tells the test whether to go on. The registry readers work without it.
inline std::string BinaryDir() {
  const char* dir = std::getenv("QP_BINARY_DIR");
  return dir && *dir ? dir : QP_BINARY_DIR;
}

inline std::string ModuleFile() { return BinaryDir() + "/QuillpostObj.so"; }

// Widens each byte to one unit, so the text must be ASCII.
inline std::u16string Utf16(const std::string& text) { return std::u16string(text.begin(), text.end()); }

class LoadedModule {
 public:
  LoadedModule() : handle_(dlopen(ModuleFile().c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (!handle_) {
      ADD_FAILURE() << dlerror();
      return;
    }
    Resolve(&DllMain, "DllMain");
    Resolve(&DllCanUnloadNow, "DllCanUnloadNow");
    Resolve(&DllGetClassObject, "DllGetClassObject");
    Resolve(&DllRegisterServer, "DllRegisterServer");
    Resolve(&DllUnregisterServer, "DllUnregisterServer");
    Resolve(&DllInstall, "DllInstall");
    Resolve(&QpGetResource, "QpGetResource");
    if (DllMain) {
      // dlopen does not call DllMain by itself, so the attach is made by hand once the exports are
      // resolved.
      EXPECT_TRUE(DllMain(handle_, DLL_PROCESS_ATTACH, nullptr));
    }
  }
  ~LoadedModule() {
    if (handle_) dlclose(handle_);
  }
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  bool ok() const { return handle_ && DllRegisterServer; }

  DllMainFn DllMain = nullptr;
  DllCanUnloadNowFn DllCanUnloadNow = nullptr;
  DllGetClassObjectFn DllGetClassObject = nullptr;
  DllRegisterServerFn DllRegisterServer = nullptr;
  DllRegisterServerFn DllUnregisterServer = nullptr;
  DllInstallFn DllInstall = nullptr;
  QpGetResourceFn QpGetResource = nullptr;

 private:
  template <class Fn>
  void Resolve(Fn* fn, const char* name) {
    *fn = reinterpret_cast<Fn>(dlsym(handle_, name));
    if (!*fn) ADD_FAILURE() << "missing export " << name;
  }
  void* handle_;
};

// The default value of root\subkey; false when the key is missing.
inline bool ReadDefault(HKEY root, const std::u16string& subkey, std::u16string* value = nullptr,
                        const char16_t* name = nullptr) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, subkey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  char16_t buffer[1024] = {};
  // Holds back one unit, 2046 of 2048 bytes, so the zeroed buffer still ends the text when the
  // stored value has no terminator.
  DWORD size = sizeof buffer - sizeof(char16_t);
  DWORD type = 0;
  LONG rc = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(key);
  // A key that exists without the value gives true and an empty string. A null name reads the
  // default value.
  if (value) *value = rc == ERROR_SUCCESS ? std::u16string(buffer) : std::u16string();
  return true;
}

inline bool KeyExists(HKEY root, const std::u16string& subkey) { return ReadDefault(root, subkey); }

}  // namespace qp::test
