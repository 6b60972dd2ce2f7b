// The folders the file tools refuse to rename from or remove: the root
// folder itself and everything inside the system trees (/etc, /usr, /bin,
// /sbin, /lib*, /boot, /dev, /proc, /sys), judged after ".." and symbolic
// links are resolved.
#pragma once

#include <string>

namespace qp::signin {

// The absolute path a name stands for: symbolic links of the part that
// exists resolved, "." and ".." of the rest folded.
std::string ResolvedPath(const std::string& name);
bool IsSystemPath(const std::string& name);

}  // namespace qp::signin
