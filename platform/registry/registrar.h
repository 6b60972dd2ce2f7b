// Runs registry scripts in the .rgs language: key blocks, default and named
// values (s, d), ForceRemove, NoRemove, Delete and %NAME% replacements.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/registry/registry.h"

namespace qp::registry {

using Replacements = std::vector<std::pair<std::u16string, std::u16string>>;

// Registers (install) or removes (!install) what the script describes.
// Keys under HKCR follow RegOverridePredefKey of the calling thread. Removal
// skips NoRemove keys, goes deepest first, and counts a missing key as done.
COMRT_API HRESULT RunRegistrarScript(std::u16string_view script, bool install,
                                     const Replacements& replacements);

}  // namespace qp::registry
