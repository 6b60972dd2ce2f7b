// Named system stores: folders certs/<location>/<name>/ under the platform
// home, opened existing-only unless the caller asks to create.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "platform/crypt/store_internal.h"
#include "platform/crypt/x500_name.h"
#include "platform/registry/registry.h"
#include "platform/sys/lasterror.h"

namespace qp::crypt {
namespace {

// A null result marks an unsupported location; CertOpenSystemStore refuses such flags before
// ResolveFolder puts the result into a path.
const char* LocationFolder(DWORD flags) {
  switch (flags & CERT_SYSTEM_STORE_LOCATION_MASK) {
    case CERT_SYSTEM_STORE_CURRENT_USER: return "CurrentUser";
    case CERT_SYSTEM_STORE_LOCAL_MACHINE: return "LocalMachine";
    default: return nullptr;
  }
}

// The name becomes one path component and nothing else.
bool UsableName(const std::u16string& name) {
  // "." and ".." would otherwise match the entries readdir lists for the location folder itself
  // and its parent.
  if (name.empty() || name == u"." || name == u"..") return false;
  // The 2 is the number of separators in the set. A NUL is refused because c_str() would cut the
  // path there, and mkdir and stat would see a shorter name.
  return name.find_first_of(u"/\\", 0, 2) == std::u16string::npos &&
         name.find(u'\0') == std::u16string::npos;
}

// Folds A to Z alone, whatever the locale; the bytes of other UTF-8 characters must match exactly.
bool SameNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto low = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
           return low(x) == low(y);
         });
}

// The entry of dir whose name matches without regard to ASCII case.
bool FindEntry(const std::string& dir, const std::string& name, std::string* found) {
  std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.c_str()), ::closedir);
  // An unreadable folder counts as having no such entry; if creating is allowed, MakeDir then
  // makes it or sets the error.
  if (!d) return false;
  while (dirent* e = ::readdir(d.get())) {
    if (SameNoCase(e->d_name, name)) {
      *found = e->d_name;
      return true;
    }
  }
  return false;
}

bool MakeDir(const std::string& path) {
  // EEXIST counts as success, so two callers may create the same folder at once. A plain file of
  // that name passes here too; the stat in ResolveFolder catches it.
  if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) return true;
  qp::sys::SetLastError(qp::sys::ErrnoToWin32(errno));
  return false;
}

// The store's folder, found or (when allowed) created; false with the error.
bool ResolveFolder(DWORD flags, const std::string& name, std::string* folder) {
  std::string base = qp::platform::PlatformDir("certs") + "/" + LocationFolder(flags);
  std::string entry;
  // The search comes before any creation: with "Root" on disk, a request for "ROOT" opens "Root"
  // instead of adding a second folder.
  if (FindEntry(base, name, &entry)) {
    *folder = base + "/" + entry;
  } else if (flags & CERT_STORE_OPEN_EXISTING_FLAG) {
    qp::sys::SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  } else {
    *folder = base + "/" + name;
    // mkdir makes one level at a time, so the location folder comes first.
    if (!MakeDir(base) || !MakeDir(*folder)) return false;
  }
  struct stat st {};
  if (::stat(folder->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    qp::sys::SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  return true;
}

}  // namespace

CertStore* CertOpenSystemStore(DWORD flags, const std::u16string& name) {
  if (!LocationFolder(flags) || !UsableName(name)) {
    qp::sys::SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string folder;
  if (!ResolveFolder(flags, U16ToUtf8(name), &folder)) return nullptr;
  bool readOnly = (flags & CERT_STORE_READONLY_FLAG) != 0;
  // Testing write access now reports a missing right at opening, not at the first change.
  if (!readOnly && ::access(folder.c_str(), W_OK) != 0) {
    qp::sys::SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  // The unique_ptr frees the store if loading fails; after release() the caller owns it.
  auto store = std::make_unique<CertStore>();
  store->folder = folder;
  store->readOnly = readOnly;
  if (!StoreLoadFolder(store.get())) return nullptr;
  return store.release();
}

}  // namespace qp::crypt
