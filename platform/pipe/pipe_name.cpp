// Where a pipe's socket lives, and whether that folder can be trusted.
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/core/utf8.h"
#include "platform/pipe/pipe.h"
#include "platform/registry/registry.h"
#include "platform/sys/lasterror.h"

namespace qp::pipe {
namespace {

constexpr char16_t kPrefix[] = u"\\\\.\\pipe\\";
// The literal has 10 units with its terminator, so the length is 9.
constexpr size_t kPrefixLength = sizeof kPrefix / sizeof kPrefix[0] - 1;
constexpr size_t kMaxNameLength = 256;

char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

bool HasPrefix(const std::u16string& name) {
  if (name.size() < kPrefixLength) return false;
  for (size_t i = 0; i < kPrefixLength; ++i) {
    // Only the input is lowered, so kPrefix itself must stay in lower case.
    if (Lower(name[i]) != kPrefix[i]) return false;
  }
  return true;
}

// A single file name: no folder separator, not "." or "..".
bool IsFileName(const std::u16string& name) {
  if (name.empty() || name.size() > kMaxNameLength || name == u"." || name == u"..") return false;
  return name.find(u'/') == std::u16string::npos;
}

}  // namespace

std::string PipeSocketPath(const char16_t* pipeName) {
  std::u16string full = pipeName ? pipeName : u"";
  std::u16string name = HasPrefix(full) ? full.substr(kPrefixLength) : std::u16string();
  // A missing prefix has left name empty, so both cases end here with the same error.
  if (!IsFileName(name)) {
    sys::SetLastError(ERROR_INVALID_NAME);
    return {};
  }
  std::string path = platform::PlatformDir("run", 0700) + "/" + core::Utf8FromUtf16(name);
  // With >= a place is kept for the terminator: if sun_path has 108 bytes, 107 is the longest
  // path.
  if (path.size() >= sizeof(sockaddr_un::sun_path)) {
    sys::SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return {};
  }
  return path;
}

bool IsPrivateFolder(const std::string& folder) {
  struct stat st;
  // lstat looks at a link itself, so a link to a private folder fails S_ISDIR. The path must have
  // no trailing slash, which would make it follow the link; Open cuts it off.
  if (::lstat(folder.c_str(), &st) != 0) {
    sys::SetLastError(sys::ErrnoToWin32(errno));
    return false;
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    sys::SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  return true;
}

}  // namespace qp::pipe
