// The registry: HKLM and HKCU hives kept as files under the platform home,
// HKCR as the merged view of both. Windows names and error numbers.
#pragma once

#include <string>

#include "platform/com/types.h"
#include "platform/core/win_errors.h"

struct RegKeyObject;  // opaque
using HKEY = RegKeyObject*;
using REGSAM = DWORD;

#define QP_PREDEF_KEY(n) (reinterpret_cast<HKEY>(static_cast<uintptr_t>(n)))
#define HKEY_CLASSES_ROOT QP_PREDEF_KEY(0x80000000u)
#define HKEY_CURRENT_USER QP_PREDEF_KEY(0x80000001u)
#define HKEY_LOCAL_MACHINE QP_PREDEF_KEY(0x80000002u)

// The error numbers the API returns are in platform/core/win_errors.h.

// Value types.
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;

// Access rights (accepted, not enforced beyond read/write intent).
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

extern "C" {
COMRT_API LONG RegCreateKeyExW(HKEY key, LPCWSTR subkey, DWORD reserved, LPWSTR cls, DWORD options,
                               REGSAM sam, void* security, HKEY* result, DWORD* disposition);
COMRT_API LONG RegOpenKeyExW(HKEY key, LPCWSTR subkey, DWORD options, REGSAM sam, HKEY* result);
COMRT_API LONG RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data,
                              DWORD size);
COMRT_API LONG RegQueryValueExW(HKEY key, LPCWSTR name, DWORD* reserved, DWORD* type, BYTE* data,
                                DWORD* size);
COMRT_API LONG RegDeleteKeyW(HKEY key, LPCWSTR subkey);
COMRT_API LONG RegDeleteTreeW(HKEY key, LPCWSTR subkey);
COMRT_API LONG RegDeleteValueW(HKEY key, LPCWSTR name);
COMRT_API LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, DWORD* nameChars, DWORD* reserved,
                             LPWSTR cls, DWORD* clsChars, FILETIME* lastWrite);
COMRT_API LONG RegEnumValueW(HKEY key, DWORD index, LPWSTR name, DWORD* nameChars, DWORD* reserved,
                             DWORD* type, BYTE* data, DWORD* size);
COMRT_API LONG RegCloseKey(HKEY key);
// Thread-scoped: while set, the predefined key reads and writes through
// newKey; a null newKey restores the predefined key.
COMRT_API LONG RegOverridePredefKey(HKEY key, HKEY newKey);
}

namespace qp::platform {
// The platform's state directory: QP_PLATFORM_HOME when set, else a folder
// under the user's home from the password database. Created on first use.
COMRT_API std::string PlatformHome();
// A sub-directory of the platform home ("registry", "certs", "run"),
// created with the given mode when missing.
COMRT_API std::string PlatformDir(const char* name, unsigned mode = 0700);
}  // namespace qp::platform
