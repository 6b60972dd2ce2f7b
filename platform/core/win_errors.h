// The Windows and Winsock error numbers the platform layers set and test,
// each named once. Signed, as Windows writes them (the registry returns
// them as LONG), so they compare with DWORD last-error values unwarned.
#pragma once

#include "platform/core/win_types.h"

constexpr LONG ERROR_SUCCESS = 0;
constexpr LONG ERROR_FILE_NOT_FOUND = 2;
constexpr LONG ERROR_PATH_NOT_FOUND = 3;
constexpr LONG ERROR_ACCESS_DENIED = 5;
constexpr LONG ERROR_INVALID_HANDLE = 6;
constexpr LONG ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr LONG ERROR_INVALID_DATA = 13;
constexpr LONG ERROR_OUTOFMEMORY = 14;
constexpr LONG ERROR_FILE_EXISTS = 80;
constexpr LONG ERROR_INVALID_PASSWORD = 86;
constexpr LONG ERROR_INVALID_PARAMETER = 87;
constexpr LONG ERROR_BROKEN_PIPE = 109;  // the other end closed
constexpr LONG ERROR_SEM_TIMEOUT = 121;  // a busy pipe stayed busy
constexpr LONG ERROR_INSUFFICIENT_BUFFER = 122;
constexpr LONG ERROR_INVALID_NAME = 123;
constexpr LONG ERROR_ALREADY_EXISTS = 183;
constexpr LONG ERROR_FILENAME_EXCED_RANGE = 206;
constexpr LONG ERROR_FILE_TOO_LARGE = 223;
constexpr LONG ERROR_PIPE_BUSY = 231;
constexpr LONG ERROR_NO_DATA = 232;  // writing to a closed pipe
constexpr LONG ERROR_MORE_DATA = 234;
constexpr LONG ERROR_NO_MORE_ITEMS = 259;
constexpr LONG ERROR_INVALID_FLAGS = 1004;
constexpr LONG ERROR_BADDB = 1009;
constexpr LONG ERROR_REGISTRY_IO_FAILED = 1016;
constexpr LONG ERROR_KEY_DELETED = 1018;
constexpr LONG ERROR_DLL_INIT_FAILED = 1114;
constexpr LONG ERROR_CANCELLED = 1223;
constexpr LONG ERROR_INTERNAL_ERROR = 1359;

constexpr LONG WSAEINTR = 10004;
constexpr LONG WSAEWOULDBLOCK = 10035;
constexpr LONG WSAEINPROGRESS = 10036;
constexpr LONG WSAEMSGSIZE = 10040;
constexpr LONG WSAECONNRESET = 10054;
constexpr LONG WSAENOTCONN = 10057;
constexpr LONG WSAETIMEDOUT = 10060;
constexpr LONG WSAECONNREFUSED = 10061;
constexpr LONG WSAHOST_NOT_FOUND = 11001;
constexpr LONG WSATRY_AGAIN = 11002;
constexpr LONG WSANO_RECOVERY = 11003;
constexpr LONG WSANO_DATA = 11004;
