// Whole-file reads for key and certificate files.
#pragma once

#include <string>

#include "platform/core/win_errors.h"

namespace qp::crypt {

using ::ERROR_FILE_TOO_LARGE;
constexpr size_t kMaxReadFileSize = size_t{64} << 20;

// Reads the regular file at path whole into *out. Failures, with the file
// closed on every path: the open's error; ERROR_FILE_TOO_LARGE for a file
// above kMaxReadFileSize, before anything is allocated; the error of a read
// that fails after the open. ownerOnly refuses (5, access denied) a file
// that is not ours or that group or others may read or write.
bool ReadWholeFile(const std::string& path, std::string* out, bool ownerOnly);

}  // namespace qp::crypt
