// Whole-file reads and writes on native paths. Failures come back as
// Windows error numbers (0: success).
#pragma once

#include <string>

#include "platform/core/win_types.h"

namespace qp::signin {

// Reads the whole file; with createMissing a missing file is made empty.
DWORD ReadFileBytes(const std::string& path, bool createMissing, std::string* out);
// Creates or truncates the file and writes the bytes.
DWORD WriteFileBytes(const std::string& path, const std::string& bytes);

}  // namespace qp::signin
