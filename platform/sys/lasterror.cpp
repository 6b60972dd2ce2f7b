/*
 * Holds one error number per thread and, separately, translates errno values into Win32 and
 * Winsock numbers, which GetLastError sees only after the caller has passed the result to
 * SetLastError.
 */
#include "platform/sys/lasterror.h"

#include <cerrno>

namespace qp::sys {
namespace {

// Starts at 0 in each thread and is not cleared by a later success here, so it means something
// only straight after a reported failure.
thread_local DWORD t_lastError = 0;

struct ErrnoRow {
  int err;
  DWORD code;
};

// Several errno values share a code, so the mapping cannot be reversed: 5 may come from EACCES,
// EPERM or EISDIR. On Linux EAGAIN equals EWOULDBLOCK and finds its row.
constexpr ErrnoRow kErrnoRows[] = {
    {ENOENT, 2},           {ENOTDIR, 3},          {EMFILE, 4},           {ENFILE, 4},
    {EACCES, 5},           {EPERM, 5},            {EISDIR, 5},           {EBADF, 6},
    {ENOMEM, 8},           {EXDEV, 17},           {EROFS, 19},           {EBUSY, 32},
    {ETXTBSY, 32},         {ENOSYS, 50},          {EEXIST, 80},          {ENOSPC, 112},
    {EDQUOT, 112},         {EINVAL, 87},          {ENOTEMPTY, 145},      {ENAMETOOLONG, 206},
    {EFBIG, 223},          {EIO, 1117},           {ECANCELED, 1223},     {ELOOP, 1921},
    {EINTR, 10004},        {EFAULT, 10014},       {EWOULDBLOCK, 10035},  {EINPROGRESS, 10036},
    {EALREADY, 10037},     {ENOTSOCK, 10038},     {EDESTADDRREQ, 10039}, {EMSGSIZE, 10040},
    {EPROTOTYPE, 10041},   {ENOPROTOOPT, 10042},  {EPROTONOSUPPORT, 10043},
    {EOPNOTSUPP, 10045},   {EAFNOSUPPORT, 10047}, {EADDRINUSE, 10048},  {EADDRNOTAVAIL, 10049},
    {ENETDOWN, 10050},     {ENETUNREACH, 10051},  {ENETRESET, 10052},    {ECONNABORTED, 10053},
    {ECONNRESET, 10054},   {EPIPE, 10054},        {ENOBUFS, 10055},      {EISCONN, 10056},
    {ENOTCONN, 10057},     {ESHUTDOWN, 10058},    {ETIMEDOUT, 10060},    {ECONNREFUSED, 10061},
    {EHOSTDOWN, 10064},    {EHOSTUNREACH, 10065},
};

}  // namespace

DWORD GetLastError() { return t_lastError; }

void SetLastError(DWORD code) { t_lastError = code; }

DWORD ErrnoToWin32(int err) {
  if (err == 0) return 0;
  for (const ErrnoRow& row : kErrnoRows) {
    if (row.err == err) return row.code;
  }
  return ERROR_INTERNAL_ERROR;
}

}  // namespace qp::sys
