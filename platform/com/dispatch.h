// Late binding over an interface's descriptor: names to DISPIDs, and
// Invoke turned into one typed call through the member's thunk.
#pragma once

#include "platform/com/typelib_desc.h"

namespace qp::com {

// names[0] is the member (any letter case), the rest are its parameters for
// named arguments; unknown names get DISPID_UNKNOWN and DISP_E_UNKNOWNNAME.
HRESULT DispatchGetIDsOfNames(const InterfaceDesc& desc, LPOLESTR* names, UINT count, DISPID* ids);

// Calls member dispid of iface (an interface of type desc).
HRESULT DispatchInvoke(const InterfaceDesc& desc, void* iface, DISPID dispid, WORD flags,
                       DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepinfo, UINT* argErr);

// Letter case ignored for ASCII letters, as automation names are.
bool SameName(const char16_t* a, const char16_t* b);

}  // namespace qp::com
