// The classes the platform module serves: each with its ProgIDs and the
// function that makes an instance.
#pragma once

#include "platform/com/unknown.h"

namespace qp::xmlmodule {

struct ModuleClass {
  const CLSID* clsid;
  const char16_t* name;
  const char16_t* const* progIds;  // null-terminated
  IUnknown* (*create)();           // one reference, null when out of memory
};

extern const ModuleClass kModuleClasses[];
extern const size_t kModuleClassCount;

const ModuleClass* FindModuleClass(REFCLSID clsid);

}  // namespace qp::xmlmodule
