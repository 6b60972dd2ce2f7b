// The thread's last-error value, shared by system and socket errors.
#pragma once

#include "platform/com/types.h"

namespace qp::sys {

// Win32 error numbers this layer sets. ERROR_SUCCESS, ERROR_FILE_NOT_FOUND,
// ERROR_ACCESS_DENIED, ERROR_INVALID_PARAMETER and the other registry results
// are declared in platform/registry/registry.h.
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_FILE_EXISTS = 80;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_INVALID_FLAGS = 1004;
constexpr DWORD ERROR_CANCELLED = 1223;

DWORD GetLastError();
void SetLastError(DWORD code);
// errno to the closest Win32 / Winsock number (ENOENT -> 2, ECONNREFUSED ->
// 10061 ...). EEXIST gives 80 (a file exists: what creating a file reports);
// callers that create directories report 183 themselves. EPIPE gives 10054:
// it comes from writing to a socket the peer has reset. 0 gives 0; an errno
// without a closer match gives 1359 (internal error).
DWORD ErrnoToWin32(int err);

}  // namespace qp::sys
