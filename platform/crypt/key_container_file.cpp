/*
 * Stores key containers as files, one per name, in separate user and machine folders. A file is
 * the magic followed by records: one byte of key type, one byte for exportable, a four-byte
 * little-endian length, then the encoded private key. Creating writes the magic alone; saving
 * writes a temporary file and renames it over the old one, so readers see either the old set or
 * the new. Buffers that held file content are cleansed after use.
 */
#include "platform/crypt/key_container_file.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/crypt/crypt_context.h"
#include "platform/crypt/file_read.h"
#include "platform/crypt/pem_decode.h"
#include "platform/registry/registry.h"
#include "platform/sys/lasterror.h"

namespace qp::crypt {
namespace {

constexpr char kMagic[] = "QPKS1";  // written with its NUL
constexpr size_t kMagicSize = sizeof kMagic;
constexpr size_t kMaxNameLength = 260;

// Hex keeps slashes and dots in a name out of the path: "a/b" becomes 612f62.keyset. Names
// differing only in case get different files.
std::string ContainerPath(const std::string& name, bool machine) {
  static const char digits[] = "0123456789abcdef";
  std::string file;
  for (unsigned char c : name) {
    file += digits[c >> 4];
    file += digits[c & 15];
  }
  const std::string dir = platform::PlatformDir(machine ? "certs/keys/machine" : "certs/keys/user");
  return dir + "/" + file + ".keyset";
}

bool FailErrno() { return Fail(sys::ErrnoToWin32(errno)); }

// A write may take just part of the data, so it goes on from done. On failure errno is left for
// the caller.
bool WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void PutDword(std::string& out, DWORD v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i));
}

// The caller makes sure that four bytes exist at this offset. The unsigned cast stops bytes from
// 0x80 up from being sign-extended into the higher ones.
DWORD GetDword(const std::string& in, size_t at) {
  DWORD v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(in[at + i]);
  return v;
}

void Cleanse(std::string& s) {
  if (!s.empty()) OPENSSL_cleanse(s.data(), s.size());
}

// Parses the file's content; on failure frees what it made.
bool ParseContainer(const std::string& data, std::vector<StoredKey>* keys) {
  // A file with nothing after the magic is valid and holds no keys.
  if (data.size() < kMagicSize || std::memcmp(data.data(), kMagic, kMagicSize) != 0) return false;
  size_t at = kMagicSize;
  while (at < data.size()) {
    // The fixed part of a record is 1 + 1 + 4 = 6 bytes.
    if (data.size() - at < 6) break;
    const DWORD keyType = static_cast<unsigned char>(data[at]);
    const bool exportable = data[at + 1] != 0;
    const size_t length = GetDword(data, at + 2);
    at += 6;
    // Compared with what remains rather than by adding to at, so a huge length cannot wrap around.
    if (length > data.size() - at) break;
    EVP_PKEY* key = DecodeRsaPrivateKey(reinterpret_cast<const BYTE*>(data.data() + at), length);
    if (!key) break;
    keys->push_back({keyType, exportable, key});
    at += length;
  }
  if (at == data.size()) return true;
  for (StoredKey& stored : *keys) EVP_PKEY_free(stored.key);
  keys->clear();
  return false;
}

}  // namespace

bool IsValidContainerName(const char* name) {
  return name && *name && std::strlen(name) <= kMaxNameLength;
}

bool CreateContainerFile(const std::string& name, bool machine) {
  const std::string path = ContainerPath(name, machine);
  // O_EXCL makes the existence test and the creation one step, so two callers cannot both create
  // the container.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return errno == EEXIST ? Fail(NTE_EXISTS) : FailErrno();
  const bool ok = WriteAll(fd, std::string(kMagic, kMagicSize));
  // Saved because close and unlink may change errno.
  const int saved = errno;
  ::close(fd);
  // A half-written file left behind would make the next attempt fail with NTE_EXISTS.
  if (!ok) {
    ::unlink(path.c_str());
    return Fail(sys::ErrnoToWin32(saved));
  }
  return true;
}

bool ReadContainerFile(const std::string& name, bool machine, std::vector<StoredKey>* keys) {
  std::string data;
  // Passing true refuses a file that is not ours or that group or others can access. Last error 2
  // becomes NTE_BAD_KEYSET; other read errors pass through.
  if (!ReadWholeFile(ContainerPath(name, machine), &data, true)) {
    return sys::GetLastError() == 2 ? Fail(NTE_BAD_KEYSET) : false;
  }
  const bool ok = ParseContainer(data, keys);
  Cleanse(data);
  return ok || Fail(NTE_BAD_KEYSET);
}

bool WriteContainerFile(const std::string& name, bool machine, const std::vector<StoredKey>& keys) {
  std::string data(kMagic, kMagicSize);
  for (const StoredKey& stored : keys) {
    std::vector<BYTE> der;
    if (!EncodePrivateKeyInfo(stored.key, &der)) {
      Cleanse(data);
      return false;
    }
    data += static_cast<char>(stored.keySpec);
    data += static_cast<char>(stored.exportable ? 1 : 0);
    PutDword(data, static_cast<DWORD>(der.size()));
    data.append(der.begin(), der.end());
    OPENSSL_cleanse(der.data(), der.size());
  }
  const std::string path = ContainerPath(name, machine);
  // mkostemp replaces the six X's in place. The temporary file sits beside the target because
  // rename is atomic only within one file system.
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // mode 0600
  if (fd < 0) {
    Cleanse(data);
    return FailErrno();
  }
  // Flushed before the rename, so that after a crash the name does not lead to contents that never
  // reached the disk.
  bool ok = WriteAll(fd, data) && ::fsync(fd) == 0;
  int saved = errno;
  Cleanse(data);
  // A close error counts as a failed write, but does not overwrite an earlier error.
  if (::close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    saved = errno;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    return Fail(sys::ErrnoToWin32(saved));
  }
  return true;
}

bool DeleteContainerFile(const std::string& name, bool machine) {
  if (::unlink(ContainerPath(name, machine).c_str()) == 0) return true;
  return errno == ENOENT ? Fail(NTE_BAD_KEYSET) : FailErrno();
}

}  // namespace qp::crypt
