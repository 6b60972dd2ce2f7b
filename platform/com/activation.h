// Apartments and class activation: the registry's InprocServer32 entry names
// the module, which is loaded once (by real path) and asked for its class
// factory through DllGetClassObject.
#pragma once

#include <cstdint>
#include <string>

#include "platform/com/oleauto.h"

constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
constexpr DWORD CLSCTX_ALL = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER |
                             CLSCTX_REMOTE_SERVER;

extern "C" {
COMRT_API HRESULT CoInitializeEx(void* reserved, DWORD coinit);
COMRT_API HRESULT CoInitialize(void* reserved);
COMRT_API void CoUninitialize();
COMRT_API HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* server, REFIID riid, void** ppv);
COMRT_API HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** ppv);
COMRT_API void CoFreeUnusedLibraries();
// Follows CurVer from a version-independent ProgID.
COMRT_API HRESULT CLSIDFromProgID(LPCOLESTR progid, CLSID* clsid);
// The ProgID registered for the class (task memory, caller frees).
COMRT_API HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progid);
}

// Inside libcomrt only (not exported): the pieces activation is built from.
namespace qp::com {

// True while the calling thread is in an apartment (CoInitializeEx balance > 0).
bool InApartment();

// The real path of a registered module file; false when it cannot be
// resolved (ERROR_MOD_NOT_FOUND to the caller).
bool ModuleRealPath(const std::u16string& path, std::string* realPath);

// A module the module cache holds, as activation keeps it per class: good
// while no module has been unloaded since it was taken.
struct ModuleTicket {
  const void* module = nullptr;
  uint64_t unloads = 0;
};

// Loads the module at realPath (once); loader failures come back as
// activation statuses.
HRESULT LoadModule(const std::string& realPath, ModuleTicket* ticket);

// Asks the ticket's module for the class object (*hr is its answer); false,
// with nothing asked, when the module was unloaded since.
bool TicketClassObject(const ModuleTicket& ticket, REFCLSID clsid, REFIID riid, void** ppv, HRESULT* hr);

// The class's InprocServer32 module, loaded: kept from an earlier activation
// while the registry's generation is unchanged (no system call), else read
// from HKEY_CLASSES_ROOT, resolved and loaded; read again when fresh (the
// kept module was unloaded). REGDB_E_CLASSNOTREG, ERROR_MOD_NOT_FOUND or a
// loader failure as activation gives them.
HRESULT ClassModule(REFCLSID clsid, bool fresh, ModuleTicket* ticket);

// "CLSID\{clsid}\leaf", relative to HKEY_CLASSES_ROOT.
std::u16string ClassSubkey(REFCLSID clsid, const char16_t* leaf);

// The default value (a string) of HKEY_CLASSES_ROOT\subkey; false when the key
// or the value is missing, not a string, or empty.
bool ReadClassesRootDefault(const std::u16string& subkey, std::u16string* value);

}  // namespace qp::com
