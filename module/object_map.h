// The classes the component serves. Only the top of the component knows
// every class, so the list lives here; it is handed to the frame when the
// module loads (frame::LoadModule), and the frame never asks for it.
#pragma once

#include <span>

#include "frame/object_map.h"

namespace qp::module {

// The classes the module serves, in map order.
std::span<const frame::ObjectDefinition> ObjectDefinitions();

}  // namespace qp::module
