// The module's registry keys: for each class its CLSID with the module as
// InprocServer32, and its ProgIDs naming the CLSID. Nothing of the
// component's keys.
#pragma once

#include <string>

#include "platform/com/types.h"

namespace qp::xmlmodule {

// The module file as the loader found it, made absolute; empty when unknown.
std::u16string ModuleFile();

HRESULT RegisterModule(const std::u16string& moduleFile);
HRESULT UnregisterModule(const std::u16string& moduleFile);

}  // namespace qp::xmlmodule
