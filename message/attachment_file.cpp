/*
 * Saves a block of bytes through the atomic file writer and turns its errno result into a Windows
 * error code.
 */
#include "message/attachment_file.h"

#include "base/atomic_file.h"
#include "platform/sys/lasterror.h"

namespace qp::message {

DWORD WriteAttachmentFile(const std::string& path, const BYTE* bytes, DWORD count, bool overwrite) {
  // Null bytes count as length 0, whatever count says.
  const int err = qp::base::WriteFileAtomically(path, reinterpret_cast<const char*>(bytes), bytes ? count : 0,
                                                overwrite);
  return err ? qp::sys::ErrnoToWin32(err) : 0;
}

}  // namespace qp::message
