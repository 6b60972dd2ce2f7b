/*
 * Answers the DLL entry points from a table of the component's classes. LoadModule stores the
 * definitions and then calls Module(), whose first call builds the table. DllGetClassObject
 * creates a class's factory on first request and caches it until the module is destroyed.
 * Registration is passed on to RegisterModule and UnregisterModule.
 */
#include "frame/module.h"

#include "QuillpostObj.h"
#include "frame/class_factory.h"
#include "frame/registration.h"
#include "platform/com/module.h"

namespace qp::frame {

CQuillpostObjModule::CQuillpostObjModule(std::span<const ObjectDefinition> definitions)
    : libId_(&LIBID_QuillpostObjLib), appId_(&gen::kAppId) {
  entries_.reserve(definitions.size());
  for (const ObjectDefinition& def : definitions) {
    const gen::ClassInfo* info = def.clsid ? gen::FindClass(*def.clsid) : nullptr;
    // A definition with no known class or no creator is left out and marks the module as failed,
    // which makes DllMain refuse the process attach.
    if (!info || !def.createInstance) {
      initFailed_ = true;
      continue;
    }
    entries_.push_back({info, info->scriptId, &CClassFactory::Create, def.createInstance, nullptr});
  }
}

CQuillpostObjModule::~CQuillpostObjModule() {
  for (ObjectMapEntry& entry : entries_) {
    // If the cache holds the last reference, the count goes from 1 to 0 and the factory is deleted
    // without calling Module() while the module is being destroyed.
    if (entry.factory) entry.factory->Release();
    entry.factory = nullptr;
  }
}

ObjectMapEntry* CQuillpostObjModule::FindEntry(REFCLSID clsid) {
  for (ObjectMapEntry& entry : entries_) {
    if (*entry.info->clsid == clsid) return &entry;
  }
  return nullptr;
}

BOOL CQuillpostObjModule::DllMain(DWORD reason) const {
  if (reason == DLL_PROCESS_ATTACH && initFailed_) return FALSE;
  return TRUE;
}

HRESULT CQuillpostObjModule::DllCanUnloadNow() const { return locks_ == 0 ? S_OK : S_FALSE; }

HRESULT CQuillpostObjModule::DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  ObjectMapEntry* entry = FindEntry(clsid);
  if (!entry) return CLASS_E_CLASSNOTAVAILABLE;
  {
    // Covers both the check and the store, so two threads asking at once share one factory. A
    // failed creation stores nothing, and the next request tries again.
    std::lock_guard<std::mutex> guard(factoryLock_);
    if (!entry->factory) {
      void* factory = nullptr;
      HRESULT hr = entry->createFactory(entry->createInstance, IID_IClassFactory, &factory);
      if (FAILED(hr)) return hr;
      entry->factory = static_cast<IClassFactory*>(factory);
    }
  }
  return entry->factory->QueryInterface(riid, ppv);
}

HRESULT CQuillpostObjModule::DllRegisterServer(std::u16string_view modulePath) {
  return RegisterModule(*this, modulePath);
}

HRESULT CQuillpostObjModule::DllUnregisterServer(std::u16string_view modulePath) {
  return UnregisterModule(*this, modulePath);
}

HRESULT CQuillpostObjModule::DllInstall(BOOL install, LPCWSTR cmdLine,
                                        std::u16string_view modulePath) {
  if (IsPerUserCommandLine(cmdLine)) SetPerUser();
  if (!install) return DllUnregisterServer(modulePath);
  HRESULT hr = DllRegisterServer(modulePath);
  // A half-done registration is taken back; the caller learns why it failed.
  if (FAILED(hr)) DllUnregisterServer(modulePath);
  return hr;
}

bool IsPerUserCommandLine(LPCWSTR cmdLine) {
  if (!cmdLine) return false;
  static constexpr char16_t kUser[] = u"user";  // five units with the terminator
  // The terminator is compared too: "USER" matches, "users" fails at index 4, and "us" fails at
  // its own terminator, so nothing past the end is read.
  for (int i = 0; i < 5; ++i) {
    char16_t c = cmdLine[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != kUser[i]) return false;
    if (c == 0) break;
  }
  return true;
}

namespace {
// Set by the top of the component before anything asks for the module.
std::span<const ObjectDefinition> g_definitions;
}  // namespace

CQuillpostObjModule& LoadModule(std::span<const ObjectDefinition> definitions) {
  // Must precede the call below: the static module reads the list once, while it is constructed,
  // and a list stored later would have no effect on it.
  g_definitions = definitions;
  return Module();
}

CQuillpostObjModule& Module() {
  static CQuillpostObjModule module(g_definitions);
  return module;
}

}  // namespace qp::frame
