// Key and value names: compared without regard to letter case (Unicode case
// folding), kept as written.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qp::registry {

std::u16string FoldName(std::u16string_view name);
bool NamesEqual(std::u16string_view a, std::u16string_view b);

// Splits a subkey path at backslashes. A null or empty path is the key itself;
// one trailing backslash is tolerated; any other empty part is an error.
bool SplitSubkey(const char16_t* subkey, std::vector<std::u16string>* parts);

}  // namespace qp::registry
