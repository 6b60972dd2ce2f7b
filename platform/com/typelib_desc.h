// The type library as plain constant tables: what the generator writes from
// the IDL and a module serves as its resource TYPELIB 1.
#pragma once

#include "platform/com/typelib.h"

namespace qp::com {

// Calls one member: iface is the declared interface, args holds one VARIANT
// per parameter in declared order (see typelib/README.md), result receives
// an [out, retval] value.
using ThunkFn = HRESULT (*)(void* iface, VARIANT* args, VARIANT* result);

struct ParamDesc {
  const char16_t* name;
  VARTYPE vt;                    // base type; VT_UNKNOWN / VT_DISPATCH for interfaces
  const IID* iid;                // declared interface of an interface parameter, else null
  USHORT flags;                  // PARAMFLAG_*
  const char16_t* defaultValue;  // text of defaultvalue(), null when none
};

struct FuncDesc {
  const char16_t* name;
  DISPID dispid;
  INVOKEKIND invokeKind;
  SHORT vtableIndex;  // slot, counting the seven IUnknown and IDispatch slots
  const ParamDesc* params;
  WORD paramCount;  // including an [out, retval] parameter
  const char16_t* helpString;  // null when none
  ThunkFn thunk;               // null for dispatch-only members (events)
};

struct InterfaceDesc {
  const char16_t* name;
  const IID* iid;
  TYPEKIND typeKind;   // TKIND_DISPATCH for dual and dispatch interfaces
  WORD typeFlags;      // TYPEFLAG_*
  const char16_t* docString;  // null when none
  const FuncDesc* funcs;
  WORD funcCount;
};

struct CoClassDesc {
  const char16_t* name;
  const CLSID* clsid;
  const char16_t* docString;
  const IID* defaultIid;
  const IID* sourceIid;  // null when the class fires no events
};

struct TypeLibDesc {
  const char16_t* name;
  const GUID* libid;
  WORD majorVersion;
  WORD minorVersion;
  LCID lcid;
  const char16_t* docString;
  const InterfaceDesc* interfaces;
  UINT interfaceCount;
  const CoClassDesc* coclasses;
  UINT coclassCount;
};

// A type library over tables that outlive it (no module behind it).
COMRT_API HRESULT CreateTypeLibFromDesc(const TypeLibDesc& desc, ITypeLib** out);

}  // namespace qp::com
