// Writing a message's or an attachment's bytes to a file of the host's choosing.
#pragma once

#include <string>

#include "platform/com/types.h"

namespace qp::message {

// Creates the file (replacing an existing one only with overwrite) and
// writes every byte. 0, or the Windows error code of the failure. The bytes
// reach the name only once they are all on disk, so a failed or interrupted
// write leaves an existing file as it was and no partial file behind.
DWORD WriteAttachmentFile(const std::string& path, const BYTE* bytes, DWORD count, bool overwrite);

}  // namespace qp::message
