// The thread's last-error value, shared by system and socket errors.
#pragma once

#include "platform/com/types.h"

namespace qp::sys {

DWORD GetLastError();
void SetLastError(DWORD code);
// errno to the closest Win32 / Winsock number (ENOENT -> 2, ECONNREFUSED -> 10061 ...).
DWORD ErrnoToWin32(int err);

}  // namespace qp::sys
