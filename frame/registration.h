// Registration and removal of the module: the AppID, each class of the
// object map and the type library, machine-wide or (per-user mode) for the
// current user.
#pragma once

#include <string_view>

#include "platform/com/types.h"

namespace qp::frame {

class CQuillpostObjModule;

// Stops at the first failing step and returns its status.
HRESULT RegisterModule(CQuillpostObjModule& module, std::u16string_view modulePath);
// Classes in map order, then the type library, then the AppID. What is
// already absent counts as removed, so removal after a failed registration
// completes.
HRESULT UnregisterModule(CQuillpostObjModule& module, std::u16string_view modulePath);

}  // namespace qp::frame
