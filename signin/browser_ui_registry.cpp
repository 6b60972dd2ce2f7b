/*
 * Reads the browser's version and program path from HKEY_LOCAL_MACHINE. Each query opens its key,
 * takes values through ReadText, and lets KeyCloser close the key on every way out.
 */
#include "signin/browser_ui_registry.h"

#include <memory>

#include "platform/registry/registry.h"

namespace qp::signin {

namespace {

constexpr char16_t kBrowserKey[] = u"SOFTWARE\\Microsoft\\Internet Explorer";
constexpr char16_t kAppPathKey[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\IEXPLORE.EXE";
// Counted in bytes: 520 make 260 UTF-16 units, terminator included. A longer value makes the query
// fail and counts as unusable.
constexpr DWORD kValueBytes = 520;

struct KeyCloser {
  void operator()(HKEY key) const { RegCloseKey(key); }
};
using OpenKey = std::unique_ptr<RegKeyObject, KeyCloser>;

OpenKey OpenForReading(const char16_t* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, name, 0, KEY_READ, &key) != ERROR_SUCCESS) return OpenKey();
  return OpenKey(key);
}

// A text value that fits the buffer and is empty or ends with its
// terminator; anything else does not count.
bool ReadText(HKEY key, const char16_t* name, std::u16string* text) {
  char16_t buffer[kValueBytes / sizeof(char16_t)] = {};
  DWORD type = REG_NONE;
  DWORD size = kValueBytes;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS) {
    return false;
  }
  // Variables in a REG_EXPAND_SZ value are not expanded here; the text is returned as stored.
  if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
  const DWORD units = size / sizeof(char16_t);
  // The registry does not promise a terminator. "11.0" is stored as 10 bytes, so units is 5 and
  // buffer[4] must be zero. Size 0 is let through first, because units - 1 would wrap around; the
  // zeroed buffer then reads as empty text.
  if (size != 0 && (size % sizeof(char16_t) != 0 || buffer[units - 1] != u'\0')) return false;
  *text = std::u16string(buffer);
  return true;
}

}  // namespace

std::u16string InstalledBrowserVersion() {
  const OpenKey key = OpenForReading(kBrowserKey);
  std::u16string version;
  if (!key) return version;
  for (const char16_t* name : {u"svcUpdateVersion", u"svcVersion", u"version"}) {
    if (ReadText(key.get(), name, &version)) return version;
  }
  return std::u16string();
}

bool InstalledBrowserPath(std::u16string* path) {
  const OpenKey key = OpenForReading(kAppPathKey);
  // A null value name reads the key's default value, where an App Paths entry holds the program's
  // path.
  return key && ReadText(key.get(), nullptr, path);
}

}  // namespace qp::signin
