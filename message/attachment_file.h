// Writing an attachment's content to a file of the host's choosing.
#pragma once

#include <string>

#include "platform/com/types.h"

namespace qp::message {

// Creates the file (replacing an existing one only with overwrite) and
// writes every byte. 0, or the Windows error code of the failure; a file
// whose write or close failed is removed again, so no truncated file is
// left behind as if it were complete.
DWORD WriteAttachmentFile(const std::string& path, const BYTE* bytes, DWORD count, bool overwrite);

}  // namespace qp::message
