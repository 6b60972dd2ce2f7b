/*
 * Loads an unencrypted PKCS #8 private key from disk into an OpenSSL key. ReadOwnerOnly vets and
 * reads the file through one descriptor, ParsePkcs8 decodes the bytes, and ReadPrivateKeyFile
 * converts the result and wipes the buffer whatever the outcome. The caller owns the returned key.
 */
#include "platform/crypt/cert_key_file.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/core/win_errors.h"
#include "platform/crypt/crypt_context.h"
#include "platform/sys/lasterror.h"

namespace qp::crypt {
namespace {

// A file of exactly 65536 bytes still passes; the bound also keeps the size casts in ParsePkcs8 in
// range.
constexpr off_t kMaxKeyFile = 64 * 1024;

// Reads the whole file into bytes; false with the last error set.
bool ReadOwnerOnly(const std::string& path, std::vector<unsigned char>* bytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    qp::sys::SetLastError(qp::sys::ErrnoToWin32(errno));
    return false;
  }
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0;
  // Checked on the open descriptor, so the file judged is the one read. Mode 0600 & 077 is 0 and
  // passes; 0640 leaves 040 and is refused.
  if (ok && (!S_ISREG(st.st_mode) || (st.st_mode & 077) != 0)) {
    qp::sys::SetLastError(ERROR_ACCESS_DENIED);
    ok = false;
  } else if (ok && st.st_size > kMaxKeyFile) {
    qp::sys::SetLastError(ERROR_INVALID_DATA);
    ok = false;
  }
  if (ok) {
    bytes->resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (ok && done < bytes->size()) {
      ssize_t n = ::read(fd, bytes->data() + done, bytes->size() - done);
      if (n < 0 && errno == EINTR) continue;
      // Zero means the file became shorter after fstat; a truncated key is rejected.
      if (n <= 0) {
        qp::sys::SetLastError(n < 0 ? qp::sys::ErrnoToWin32(errno) : ERROR_INVALID_DATA);
        ok = false;
      } else {
        done += static_cast<size_t>(n);
      }
    }
  }
  ::close(fd);
  return ok;
}

PKCS8_PRIV_KEY_INFO* ParsePkcs8(const std::vector<unsigned char>& bytes) {
  const unsigned char* p = bytes.data();
  PKCS8_PRIV_KEY_INFO* p8 = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(bytes.size()));
  if (p8) return p8;
  // d2i moves p, not the vector, so the PEM attempt starts again from the first byte.
  BIO* bio = BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size()));
  if (bio) p8 = PEM_read_bio_PKCS8_PRIV_KEY_INFO(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  return p8;
}

}  // namespace

EVP_PKEY* ReadPrivateKeyFile(const std::string& path) {
  std::vector<unsigned char> bytes;
  bool read = ReadOwnerOnly(path, &bytes);
  EVP_PKEY* key = nullptr;
  if (read) {
    PKCS8_PRIV_KEY_INFO* p8 = ParsePkcs8(bytes);
    if (p8) key = EVP_PKCS82PKEY_ex(p8, LibraryContext(), nullptr);
    PKCS8_PRIV_KEY_INFO_free(p8);  // clears the key bytes it held
    if (!key) qp::sys::SetLastError(ERROR_INVALID_DATA);
  }
  // Also runs after a failed read, which may have left part of the key in the buffer.
  if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
  return key;
}

}  // namespace qp::crypt
