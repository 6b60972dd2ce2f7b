// Loading a Mail from bytes or a file, and the late load of a body that a
// LoadFile left on disk.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/byte_variant.h"
#include "base/header_fields.h"
#include "message/mail.h"
#include "message/utf8_bstr.h"
#include "platform/core/win_errors.h"
#include "platform/sys/lasterror.h"

namespace {

// Offsets into a message are signed 32-bit.
constexpr uint64_t kMaxMessageSize = 0x7FFFFFFF;
// Also the smallest size for a late load: a shorter file is read whole even if the caller asks for
// the header alone.
constexpr size_t kHeaderProbe = 4096;
constexpr size_t kLongHeaderProbe = 1048576;

// Closes the descriptor on every return path of LoadFile. Copying is ruled out because two owners
// would close the same descriptor twice.
class FileHandle {
 public:
  explicit FileHandle(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Reads up to count bytes from offset 0 into a buffer of count + 1, a zero
// behind the bytes read; stops early at the end of the file. Null on a read
// error.
BYTE* ReadFront(int fd, size_t count, size_t& got) {
  got = 0;
  auto* buffer = static_cast<BYTE*>(std::malloc(count + 1));
  if (!buffer) return nullptr;
  while (got < count) {
    const ssize_t n = ::pread(fd, buffer + got, count - got, static_cast<off_t>(got));
    // A read interrupted by a signal is no error and is repeated at the same offset.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      std::free(buffer);
      return nullptr;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  buffer[got] = 0;
  return buffer;
}

}  // namespace

// Takes ownership of heap bytes. A null pointer, as from a failed allocation, leaves an empty
// message with length 0 and returns false.
bool CMail::TakeRaw(BYTE* bytes, DWORD count) {
  m_Raw.reset(bytes);
  m_RawLength = bytes ? count : 0;
  return bytes != nullptr;
}

// The old message is cleared first, so a failed load leaves an empty Mail and not the previous
// one. m_WholeLoaded is set so that LoadLateBody does not go looking for a file.
HRESULT CMail::Load(VARIANT data) {
  Clear();
  m_WholeLoaded = true;
  BYTE* bytes = nullptr;
  DWORD count = 0;
  if (!VariantToBytes(&data, &bytes, &count)) return Fail(ERROR_INVALID_PARAMETER, "[DATA]");
  return TakeLoaded(bytes, count);
}

HRESULT CMail::LoadBlock(BYTE* bytes, DWORD count) {
  Clear();
  m_WholeLoaded = true;
  if (!bytes) return Fail(ERROR_INVALID_PARAMETER, "[DATA]");
  return TakeLoaded(bytes, count);
}

// Owns bytes from the call on: they are either freed here or handed to TakeRaw. A DWORD count can
// exceed the signed 32-bit range, hence the check.
HRESULT CMail::TakeLoaded(BYTE* bytes, DWORD count) {
  if (count > kMaxMessageSize) {
    std::free(bytes);
    return Fail(ERROR_FILE_TOO_LARGE, "[DATA]");
  }
  TakeRaw(bytes, count);
  return S_OK;
}

HRESULT CMail::LoadFile(BSTR FileName, VARIANT_BOOL LateLoadBody) {
  if (!FileName) return Fail(ERROR_INVALID_PARAMETER, "[FileName]");
  const std::string path = qp::message::BstrToUtf8(FileName);
  Clear();
  FileHandle file(path);
  struct stat info = {};
  if (file.fd() < 0 || ::fstat(file.fd(), &info) != 0) return Fail(qp::sys::ErrnoToWin32(errno), "[Mail.LoadFile]");
  if (!S_ISREG(info.st_mode)) return Fail(5, "[Mail.LoadFile]");
  const uint64_t size = static_cast<uint64_t>(info.st_size);
  if (size > kMaxMessageSize) return Fail(ERROR_FILE_TOO_LARGE, "[Mail.LoadFile]");
  // Remembered only after the file has passed the checks; LoadLateBody needs the path to read the
  // body later.
  m_FileName = path;
  const bool late = size >= kHeaderProbe && LateLoadBody == VARIANT_TRUE;
  m_WholeLoaded = !late;
  if (late) {
    // Both probes start at offset 0, the second replacing the first. A file of 50,000 bytes whose
    // header does not end within the first 4096 skips the second probe, as a buffer of 1048576
    // would be larger than the file, and is read whole below.
    for (size_t probe : {kHeaderProbe, kLongHeaderProbe}) {
      if (probe == kLongHeaderProbe && size <= kLongHeaderProbe) break;
      size_t got = 0;
      BYTE* front = ReadFront(file.fd(), probe, got);
      if (!front) return Fail(qp::sys::ErrnoToWin32(errno), "[Mail.LoadFile]");
      if (const char* end = FindHeaderEnd(reinterpret_cast<const char*>(front))) {
        const size_t header = static_cast<size_t>(end - reinterpret_cast<const char*>(front));
        front[header] = 0;  // the blank line is not part of the header lines
        // Only the header counts as raw content for now. m_WholeLoaded stays false, which tells
        // LoadLateBody that the body is still on disk.
        TakeRaw(front, static_cast<DWORD>(header));
        return S_OK;
      }
      std::free(front);
    }
  }
  // Reached for an ordinary load and for a late one whose header end was not found. The length
  // kept is what was actually read, which is less than size if the file shrank meanwhile.
  size_t got = 0;
  BYTE* whole = ReadFront(file.fd(), static_cast<size_t>(size), got);
  if (!whole) return Fail(qp::sys::ErrnoToWin32(errno), "[Mail.LoadFile]");
  TakeRaw(whole, static_cast<DWORD>(got));
  m_WholeLoaded = true;
  return S_OK;
}

// Does nothing when the message is complete or did not come from a file. Otherwise the whole file
// is loaded again from the start, so it must still be at its path, and an error from LoadFile is
// passed on.
HRESULT CMail::LoadLateBody() {
  if (m_WholeLoaded || m_FileName.empty()) return S_OK;
  const std::string path = m_FileName;
  BSTR name = StringToBstr(path.c_str(), 65001);
  const HRESULT hr = LoadFile(name, VARIANT_FALSE);
  SysFreeString(name);
  return hr;
}

// Finishes a late load first, so the caller gets the full message and not just its header. For an
// empty message pVal is left as it was and the result is still S_OK.
HRESULT CMail::get_Content(VARIANT* pVal) {
  if (!pVal) return E_POINTER;
  const HRESULT hr = LoadLateBody();
  if (FAILED(hr)) return hr;
  if (ContentBytes() && ContentLength()) BytesToVariant(ContentBytes(), static_cast<LONG>(ContentLength()), pVal);
  return S_OK;
}
