// The files of a system store's folder.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "platform/core/win_errors.h"
#include "platform/crypt/store_internal.h"
#include "platform/crypt/x500_name.h"
#include "platform/sys/lasterror.h"

namespace qp::crypt {
namespace {

// 1,048,576 bytes; a file of exactly this size is still read.
constexpr off_t kMaxStoreFile = 1 << 20;

// Two lower-case digits per byte, high half first: 0xA3 gives "a3".
std::string Hex(const std::vector<BYTE>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (BYTE b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// False for a file that is missing, not regular, too large or read short. An empty file succeeds
// with an empty string.
bool ReadSmallFile(const std::string& path, std::string* out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  // The checks use the open descriptor, so they hold for the very file that is read even if the
  // path changes meanwhile. The size is bounded before it sets the allocation.
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxStoreFile;
  if (ok) {
    out->resize(static_cast<size_t>(st.st_size));
    ok = ::read(fd, out->data(), out->size()) == static_cast<ssize_t>(out->size());
  }
  ::close(fd);
  return ok;
}

// Written beside the target and renamed over it, so readers never see half.
bool WriteFileAtomic(const std::string& path, const std::string& bytes) {
  // The temporary file sits in the target's folder because rename cannot cross file systems.
  std::string temp = path + ".tmp";
  // O_TRUNC clears what an earlier broken write left, O_NOFOLLOW refuses a symbolic link under the
  // temporary name, and a new file is readable by its owner only.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    qp::sys::SetLastError(qp::sys::ErrnoToWin32(errno));
    return false;
  }
  bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  // Saved now because close may change errno.
  int err = errno;
  ok = (::close(fd) == 0) && ok;
  if (ok && ::rename(temp.c_str(), path.c_str()) == 0) return true;
  // If ok still holds, rename was the step that failed and errno is its own; otherwise the value
  // saved before close is used.
  qp::sys::SetLastError(qp::sys::ErrnoToWin32(ok ? errno : err));
  ::unlink(temp.c_str());
  return false;
}

// The name must be longer than the tail, so a file called just ".cer" does not count and a stem is
// never empty.
bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() > tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::vector<std::string> CertificateFiles(const std::string& folder) {
  std::vector<std::string> names;
  std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(folder.c_str()), ::closedir);
  // A folder that cannot be opened counts as empty, not as an error.
  if (!d) return names;
  while (dirent* e = ::readdir(d.get()))
    if (EndsWith(e->d_name, ".cer")) names.emplace_back(e->d_name);
  // readdir promises no order; sorting gives the same store order at each load.
  std::sort(names.begin(), names.end());
  return names;
}

// Both companion files are optional, and a missing or unreadable one leaves the certificate
// without that property.
void LoadProperties(const std::string& stem, CertContext* ctx) {
  std::string text;
  KeyProvInfo info;
  if (ReadSmallFile(stem + ".keyprov", &text) && KeyProvInfoFromText(text, &info))
    CertSetKeyProvInfo(ctx, info);
  struct stat st {};
  // This tests only that the name exists, without following a link; the path is recorded and the
  // key is not read here.
  if (::lstat((stem + ".key").c_str(), &st) == 0) CertSetPrivateKeyFile(ctx, stem + ".key");
}

}  // namespace

bool StoreLoadFolder(CertStore* store) {
  for (const std::string& name : CertificateFiles(store->folder)) {
    std::string der;
    if (!ReadSmallFile(store->folder + "/" + name, &der)) continue;
    // A file that holds no certificate is skipped, as a damaged entry.
    CertContext* ctx = CertCreateFromDer(reinterpret_cast<const BYTE*>(der.data()), der.size());
    if (!ctx) continue;
    // Cutting the four characters of ".cer" gives the stem the companions share: "ab12.cer" leads
    // to "ab12.keyprov" and "ab12.key".
    LoadProperties(store->folder + "/" + name.substr(0, name.size() - 4), ctx);
    // The store takes over the reference from CertCreateFromDer, so it is not freed here.
    store->certs.push_back(ctx);
  }
  qp::sys::SetLastError(0);
  return true;
}

// The file name is the SHA-1 thumbprint, so writing the same certificate again replaces its files
// instead of adding more.
bool StoreWriteCertificate(const std::string& folder, CertContext* ctx) {
  std::vector<BYTE> thumb;
  if (!CertThumbprint(ctx, CALG_SHA1, &thumb)) return false;
  std::string stem = folder + "/" + Hex(thumb);
  KeyProvInfo info;
  bool hasInfo = CertGetKeyProvInfo(ctx, &info);
  std::string infoText;
  // The property text is made before any file is written, so a name that cannot be stored leaves
  // the folder untouched.
  if (hasInfo) {
    infoText = KeyProvInfoToText(info);
    if (infoText.empty()) {
      qp::sys::SetLastError(ERROR_INVALID_PARAMETER);
      return false;
    }
  }
  const std::vector<BYTE>& der = CertDer(ctx);
  if (!WriteFileAtomic(stem + ".cer", std::string(der.begin(), der.end()))) return false;
  // Without a property, an older .keyprov file is removed below; otherwise the next load would
  // attach it again.
  if (hasInfo) return WriteFileAtomic(stem + ".keyprov", infoText);
  ::unlink((stem + ".keyprov").c_str());
  return true;
}

// One "key=value" line each; names holding a line break cannot be written.
std::string KeyProvInfoToText(const KeyProvInfo& info) {
  std::string container = U16ToUtf8(info.containerName);
  std::string provider = U16ToUtf8(info.providerName);
  // A line break inside a name would start a new line that the reader could take for another
  // field. The empty result signals refusal, as real text is never empty.
  if ((container + provider).find_first_of("\r\n", 0, 2) != std::string::npos ||
      (container + provider).find('\0') != std::string::npos)
    return {};
  return "container=" + container + "\nprovider=" + provider +
         "\ntype=" + std::to_string(info.provType) + "\nflags=" + std::to_string(info.flags) +
         "\nkeyspec=" + std::to_string(info.keySpec) + "\n";
}

// Fields without a line keep the value the caller passed in, and a repeated key takes its last
// value.
bool KeyProvInfoFromText(const std::string& text, KeyProvInfo* info) {
  size_t pos = 0;
  bool any = false;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    // The last line may lack its line break; pos then moves past the end and the loop stops.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    // The split is at the first '=', so a value may hold more of them: "container=a=b" gives
    // "a=b".
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    // Text that does not start with a number gives 0.
    auto number = [&] { return static_cast<DWORD>(std::strtoul(value.c_str(), nullptr, 10)); };
    if (key == "container") info->containerName = Utf8ToU16(value);
    else if (key == "provider") info->providerName = Utf8ToU16(value);
    else if (key == "type") info->provType = number();
    else if (key == "flags") info->flags = number();
    else if (key == "keyspec") info->keySpec = number();
    else continue;
    // Reached only for a known key, so text with no known key at all returns false.
    any = true;
  }
  return any;
}

}  // namespace qp::crypt
