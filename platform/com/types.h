// The COM types, status codes and GUIDs shared by the COM runtime and
// everything that talks to it; the Windows scalar types below them are in
// platform/core/win_types.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/core/win_types.h"

// Defines the vocabulary the COM code is written in: scalar aliases, status codes with their
// tests, the GUID type with its comparison, and locale ids. Status values are 32-bit patterns
// whose top bit means failure; HResult turns such a pattern into the signed type, and SUCCEEDED
// and FAILED then need just the sign. The constants are constexpr and the functions constexpr or
// inline, so the header can be included in many sources without duplicate definitions.
#define COMRT_API __attribute__((visibility("default")))
#define STDMETHODCALLTYPE
// C linkage keeps the plain function name in the symbol table, so an entry point can be looked up
// by name.
#define STDAPI extern "C" COMRT_API HRESULT

using VARIANT_BOOL = int16_t;
using VARTYPE = uint16_t;
using DATE = double;
using DISPID = LONG;
using MEMBERID = DISPID;
using OLECHAR = char16_t;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using BSTR = OLECHAR*;

// True has all bits set, so a test against 1 fails. Compare with VARIANT_FALSE or test for
// nonzero.
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

// S_FALSE is 1 and passes as success, so code that needs S_OK itself has to compare for it.
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }
// The failure codes don't fit a positive signed value, so the conversion is written out once here.
constexpr HRESULT HResult(uint32_t v) { return static_cast<HRESULT>(v); }
// Win32 / Winsock error number to status: 0x8007xxxx.
constexpr HRESULT HRESULT_FROM_WIN32(uint32_t code) {
  // Zero stays S_OK, and a value with the top bit set is already a status and passes unchanged.
  // Otherwise the low 16 bits are kept: 5 becomes 0x80070005, which is E_ACCESSDENIED.
  return static_cast<int32_t>(code) <= 0 ? static_cast<HRESULT>(code)
                                         : HResult((code & 0xFFFFu) | 0x80070000u);
}

// Status codes.
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = HResult(0x80004001);
constexpr HRESULT E_NOINTERFACE = HResult(0x80004002);
constexpr HRESULT E_POINTER = HResult(0x80004003);
constexpr HRESULT E_ABORT = HResult(0x80004004);
constexpr HRESULT E_FAIL = HResult(0x80004005);
constexpr HRESULT E_UNEXPECTED = HResult(0x8000FFFF);
// These four carry Win32 error numbers in their low half: 5, 6, 14 and 87. HRESULT_FROM_WIN32
// gives the same values for them.
constexpr HRESULT E_ACCESSDENIED = HResult(0x80070005);
constexpr HRESULT E_HANDLE = HResult(0x80070006);
constexpr HRESULT E_OUTOFMEMORY = HResult(0x8007000E);
constexpr HRESULT E_INVALIDARG = HResult(0x80070057);
constexpr HRESULT RPC_E_CHANGED_MODE = HResult(0x80010106);
constexpr HRESULT DISP_E_UNKNOWNINTERFACE = HResult(0x80020001);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = HResult(0x80020003);
constexpr HRESULT DISP_E_PARAMNOTFOUND = HResult(0x80020004);
constexpr HRESULT DISP_E_TYPEMISMATCH = HResult(0x80020005);
constexpr HRESULT DISP_E_UNKNOWNNAME = HResult(0x80020006);
constexpr HRESULT DISP_E_NONAMEDARGS = HResult(0x80020007);
constexpr HRESULT DISP_E_BADVARTYPE = HResult(0x80020008);
constexpr HRESULT DISP_E_EXCEPTION = HResult(0x80020009);
constexpr HRESULT DISP_E_OVERFLOW = HResult(0x8002000A);
constexpr HRESULT DISP_E_BADINDEX = HResult(0x8002000B);
constexpr HRESULT DISP_E_UNKNOWNLCID = HResult(0x8002000C);
constexpr HRESULT DISP_E_ARRAYISLOCKED = HResult(0x8002000D);
constexpr HRESULT DISP_E_BADPARAMCOUNT = HResult(0x8002000E);
constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = HResult(0x8002000F);
constexpr HRESULT DISP_E_BADCALLEE = HResult(0x80020010);
constexpr HRESULT DISP_E_NOTACOLLECTION = HResult(0x80020011);
constexpr HRESULT TYPE_E_REGISTRYACCESS = HResult(0x8002801C);
constexpr HRESULT TYPE_E_LIBNOTREGISTERED = HResult(0x8002801D);
constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = HResult(0x8002802B);
constexpr HRESULT TYPE_E_CANTLOADLIBRARY = HResult(0x80029C4A);
constexpr HRESULT CLASS_E_NOAGGREGATION = HResult(0x80040110);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = HResult(0x80040111);
constexpr HRESULT REGDB_E_READREGDB = HResult(0x80040150);
constexpr HRESULT REGDB_E_WRITEREGDB = HResult(0x80040151);
constexpr HRESULT REGDB_E_CLASSNOTREG = HResult(0x80040154);
constexpr HRESULT REGDB_E_IIDNOTREG = HResult(0x80040155);
// This value and the next one are also used by SELFREG_E_TYPELIB and SELFREG_E_CLASS. What the
// code means depends on the call that returned it, and one switch can't list both names.
constexpr HRESULT CONNECT_E_NOCONNECTION = HResult(0x80040200);
constexpr HRESULT CONNECT_E_ADVISELIMIT = HResult(0x80040201);
constexpr HRESULT CONNECT_E_CANNOTCONNECT = HResult(0x80040202);
constexpr HRESULT SELFREG_E_TYPELIB = HResult(0x80040200);
constexpr HRESULT SELFREG_E_CLASS = HResult(0x80040201);
constexpr HRESULT CO_E_NOTINITIALIZED = HResult(0x800401F0);
constexpr HRESULT CO_E_CLASSSTRING = HResult(0x800401F3);
constexpr HRESULT CO_E_DLLNOTFOUND = HResult(0x800401F8);
constexpr HRESULT CO_E_ERRORINDLL = HResult(0x800401F9);
// A success code, since its top bit is clear: SUCCEEDED accepts it, so partial results have to be
// checked for by name.
constexpr HRESULT CO_S_NOTALLINTERFACES = 0x00080012;

// GUIDs.
struct GUID {
  // The fields add up to 16 bytes (4 + 2 + 2 + 8) with no padding between them. IsEqualGUID
  // compares raw memory and depends on that.
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

inline bool IsEqualGUID(REFGUID a, REFGUID b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool operator==(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }
// IID and CLSID are aliases of GUID, so one comparison serves all three.
#define IsEqualIID IsEqualGUID
#define IsEqualCLSID IsEqualGUID

inline constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr IID IID_NULL = GUID_NULL;
inline constexpr CLSID CLSID_NULL = GUID_NULL;

// Locales.
constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;
// Its low ten bits are zero, so a type library lookup with this locale tries key 400 and then goes
// to the neutral key 0.
constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
constexpr LCID LOCALE_NEUTRAL = 0x0000;
constexpr LCID LOCALE_EN_US = 0x0409;
