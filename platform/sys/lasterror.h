// The thread's last-error value, shared by system and socket errors.
#pragma once

#include "platform/core/win_errors.h"

namespace qp::sys {

// Win32 error numbers this layer sets (platform/core/win_errors.h).
using ::ERROR_PATH_NOT_FOUND;
using ::ERROR_NOT_ENOUGH_MEMORY;
using ::ERROR_FILE_EXISTS;
using ::ERROR_INSUFFICIENT_BUFFER;
using ::ERROR_ALREADY_EXISTS;
using ::ERROR_INVALID_FLAGS;
using ::ERROR_CANCELLED;

DWORD GetLastError();
void SetLastError(DWORD code);
// errno to the closest Win32 / Winsock number (ENOENT -> 2, ECONNREFUSED ->
// 10061 ...). EEXIST gives 80 (a file exists: what creating a file reports);
// callers that create directories report 183 themselves. EPIPE gives 10054:
// it comes from writing to a socket the peer has reset. 0 gives 0; an errno
// without a closer match gives 1359 (internal error).
DWORD ErrnoToWin32(int err);

}  // namespace qp::sys
