// What the module serves in place of Windows module resources: registry
// scripts, the type library, the string table, version data and manifest.
#pragma once

#include "platform/com/module.h"

namespace qp::frame {

// Null when the module has no such resource.
const QpResource* GetResource(const char* type, int id);

}  // namespace qp::frame
