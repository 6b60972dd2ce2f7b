// Writing a whole file so that a failed or interrupted write never loses
// the old content: the new bytes go to a temporary file in the same folder,
// are synced, and the temporary file is renamed onto the name.
#pragma once

#include <cstddef>
#include <string>

namespace qp::base {

// 0, or the errno of the failure. With replace an existing file is
// replaced (a symbolic link keeps pointing where it did; a device or pipe
// is written in place); without it the call fails with EEXIST when the name
// exists, also when it appears while the bytes are written. On failure the
// old file is as it was and no temporary file is left.
int WriteFileAtomically(const std::string& path, const char* bytes, size_t count, bool replace);
// The same, the new file getting exactly these permission bits (an old
// file's are not kept), set before any byte is written.
int WriteFileAtomically(const std::string& path, const char* bytes, size_t count, bool replace,
                        unsigned mode);

// Writes every byte to fd, retrying short writes and EINTR: 0, or the
// errno of the failure (ENOSPC when the file takes no more).
int WriteAllBytes(int fd, const char* bytes, size_t count);

// Test seam: from now on a write stops after this many bytes as if the
// process had been interrupted (negative: no interruption).
void SetAtomicWriteInterruptForTesting(long long bytes);

}  // namespace qp::base
