// The module object: one per loaded module. Holds the lock count that
// DllCanUnloadNow answers from, the library identity, the AppID, the
// per-user registration switch and the object map, and runs the entry points
// the exports forward to.
#pragma once

#include <atomic>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

#include "frame/object_map.h"

namespace qp::frame {

class CQuillpostObjModule {
 public:
  // Resolves each definition against the class table; a class the table does
  // not know marks the module's initialisation as failed.
  explicit CQuillpostObjModule(std::span<const ObjectDefinition> definitions);
  ~CQuillpostObjModule();
  CQuillpostObjModule(const CQuillpostObjModule&) = delete;
  CQuillpostObjModule& operator=(const CQuillpostObjModule&) = delete;

  LONG Lock() { return ++locks_; }
  LONG Unlock() { return --locks_; }
  LONG LockCount() const { return locks_; }

  bool InitFailed() const { return initFailed_; }
  const GUID& LibId() const { return *libId_; }
  WORD LibMajor() const { return 1; }
  WORD LibMinor() const { return 0; }
  const GUID& AppId() const { return *appId_; }

  // Process-wide: switched on by DllInstall with "user", never off again.
  bool PerUser() const { return perUser_; }
  void SetPerUser() { perUser_ = true; }

  std::span<ObjectMapEntry> ObjectMap() { return entries_; }
  ObjectMapEntry* FindEntry(REFCLSID clsid);

  // The entry points.
  BOOL DllMain(DWORD reason) const;
  HRESULT DllCanUnloadNow() const;
  HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv);
  HRESULT DllRegisterServer(std::u16string_view modulePath);
  HRESULT DllUnregisterServer(std::u16string_view modulePath);
  HRESULT DllInstall(BOOL install, LPCWSTR cmdLine, std::u16string_view modulePath);

 private:
  std::atomic<LONG> locks_{0};
  std::mutex factoryLock_;  // guards the factory cache of the entries
  bool initFailed_ = false;
  std::atomic<bool> perUser_{false};
  const GUID* libId_;
  const GUID* appId_;
  std::vector<ObjectMapEntry> entries_;
};

// The module's one module object. The top of the component builds it when
// the module loads, from the object map it hands over (LoadModule); a
// program without that top (a test of a lower folder) gets an empty map.
CQuillpostObjModule& Module();
CQuillpostObjModule& LoadModule(std::span<const ObjectDefinition> definitions);

// True when the DllInstall command line selects per-user registration: "user"
// in any letter case with nothing after it.
bool IsPerUserCommandLine(LPCWSTR cmdLine);

}  // namespace qp::frame
