/*
 * Writes a sign-in to a text file and reads it back by line position, so SaveTokenFile and
 * LoadTokenFile must agree on the order of lines. The timestamp is not in the text: it travels as
 * the file's modification time, converted between local DATE and Unix time by the two helpers at
 * the top.
 */
#include "signin/token_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <vector>

#include "base/atomic_file.h"
#include "base/string_helpers.h"
#include "platform/com/oleauto.h"
#include "platform/sys/time.h"
#include "signin/decimal_text.h"
#include "signin/file_bytes.h"

namespace qp::signin {

namespace {

constexpr int64_t kUnixEpochAsFileTime = 116444736000000000LL;

bool LocalDateToUnix(DATE date, struct timespec* out) {
  SYSTEMTIME local = {}, utc = {};
  FILETIME ft = {};
  if (!VariantTimeToSystemTime(date, &local) || !qp::sys::LocalTimeToSystemTime(&local, &utc) ||
      !qp::sys::SystemTimeToFileTime(&utc, &ft)) {
    return false;
  }
  // FILETIME counts steps of 100 nanoseconds, so 15000000 ticks past the Unix epoch become 1
  // second and 500000000 nanoseconds.
  const int64_t ticks = ((static_cast<int64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime) - kUnixEpochAsFileTime;
  out->tv_sec = ticks / 10000000;
  out->tv_nsec = (ticks % 10000000) * 100;
  // Division rounds toward zero, so times before 1970 need a borrow: -5000000 ticks give 0 seconds
  // and -500000000 nanoseconds, which becomes -1 and 500000000.
  if (out->tv_nsec < 0) out->tv_nsec += 1000000000, --out->tv_sec;
  return true;
}

// The reverse of LocalDateToUnix; a time that cannot be converted gives 0.
DATE UnixToLocalDate(const struct timespec& when) {
  const int64_t ticks = when.tv_sec * 10000000LL + when.tv_nsec / 100 + kUnixEpochAsFileTime;
  FILETIME ft = {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  SYSTEMTIME utc = {}, local = {};
  DATE date = 0;
  if (qp::sys::FileTimeToSystemTime(&ft, &utc) && qp::sys::SystemTimeToLocalTime(&utc, &local)) {
    SystemTimeToVariantTime(&local, &date);
  }
  return date;
}

// Every piece that ends with an LF, trimmed; what follows the last LF is no line.
std::vector<std::string> Lines(const std::string& text) {
  // "a\r\n\r\nb" gives "a" and an empty line. Empty lines must be kept, as an empty field would
  // otherwise shift those after it.
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t lf = text.find('\n'); lf != std::string::npos; lf = text.find('\n', start)) {
    std::string line = text.substr(start, lf + 1 - start);
    lines.push_back(TrimChars(line, " \r\n\t"));
    start = lf + 1;
  }
  return lines;
}

}  // namespace

bool SaveTokenFile(const std::string& path, const TokenFileFields& fields) {
  // The last field needs its line end too, since Lines drops an unfinished piece; an empty scope
  // still makes a fifth line.
  const std::string text = fields.user + "\r\n" + fields.refreshToken + "\r\n" + fields.accessToken + "\r\n" +
                           std::to_string(fields.expiresInSeconds) + "\r\n" + fields.scope + "\r\n";
  if (qp::base::WriteFileAtomically(path, text.data(), text.size(), true, 0600) != 0) return false;
  struct timespec when[2] = {};
  // The times are a record of the sign-in; a failure to set them loses no token.
  if (LocalDateToUnix(fields.timestamp, &when[0])) {
    // The first entry is the access time and the second the modification time, the one
    // LoadTokenFile reads.
    when[1] = when[0];
    ::utimensat(AT_FDCWD, path.c_str(), when, 0);
  }
  return true;
}

bool LoadTokenFile(const std::string& path, TokenFileFields* fields) {
  std::string bytes;
  struct stat info = {};
  if (ReadFileBytes(path, false, &bytes) != 0 || ::stat(path.c_str(), &info) != 0) return false;
  const std::vector<std::string> lines = Lines(bytes);
  // Checked before the first assignment, so a short file leaves the caller's fields untouched.
  if (lines.size() < 4) return false;
  fields->user = lines[0];
  fields->refreshToken = lines[1];
  fields->accessToken = lines[2];
  fields->expiresInSeconds = LeadingNumber(lines[3]);
  fields->hasScope = lines.size() > 4;
  if (fields->hasScope) fields->scope = lines[4];
  fields->timestamp = UnixToLocalDate(info.st_mtim);
  return true;
}

}  // namespace qp::signin
