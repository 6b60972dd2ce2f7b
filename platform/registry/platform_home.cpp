// Where the platform keeps its state (hives, certificate stores, pipes).
#include "platform/registry/platform_home.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/registry/registry.h"

namespace qp::platform {
namespace {

std::string UserHome() {
  long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(hint > 0 ? static_cast<size_t>(hint) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  if (found && found->pw_dir && *found->pw_dir) return found->pw_dir;
  // No home: the platform folder ends up under "/", which only root may
  // create; never a shared place another user could prepare.
  return "";
}

// Creates path and any missing parents with mode.
void MakeDirectories(const std::string& path, unsigned mode) {
  struct stat info {};
  if (stat(path.c_str(), &info) == 0) return;
  for (size_t at = 1; at <= path.size(); ++at) {
    if (at == path.size() || path[at] == '/') {
      std::string part = path.substr(0, at);
      if (mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return;
    }
  }
}

constexpr char kHomeVariable[] = "QP_PLATFORM_HOME=";
constexpr size_t kHomeVariableLength = sizeof kHomeVariable - 1;

}  // namespace

namespace {

// What the last walk of the environment found, and how to tell that it
// still holds: setenv and unsetenv replace an entry in its slot, append one
// in the terminator's slot, move the entries after a removed one down, or
// give environ a new array; each changes what Unchanged compares.
struct EnvironmentLook {
  char** array = nullptr;      // environ as it was
  size_t slot = 0;             // of the entry, or the count when there is none
  const char* entry = nullptr;  // the entry, or the last one before the end
};

bool Unchanged(const EnvironmentLook& look, bool found) {
  if (!look.array || environ != look.array) return false;
  if (found) return environ[look.slot] == look.entry;
  return environ[look.slot] == nullptr && (look.slot == 0 || environ[look.slot - 1] == look.entry);
}

}  // namespace

const char* ConfiguredPlatformHome() {
  // The activation path asks for every object it makes.
  thread_local EnvironmentLook look;
  thread_local bool found = false;
  if (Unchanged(look, found)) return found ? look.entry + kHomeVariableLength : nullptr;
  look = {environ, 0, nullptr};
  found = false;
  if (!environ) return nullptr;
  size_t slot = 0;
  for (; environ[slot]; ++slot) {
    if (std::strncmp(environ[slot], kHomeVariable, kHomeVariableLength) != 0) continue;
    look = {environ, slot, environ[slot]};
    found = true;
    return look.entry + kHomeVariableLength;
  }
  look = {environ, slot, slot ? environ[slot - 1] : nullptr};
  return nullptr;
}

std::string PlatformHomePath() {
  // Read on every call: tests move the home per process.
  const char* configured = ConfiguredPlatformHome();
  std::string home = configured && *configured ? configured : UserHome() + "/.quillpost";
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  return home;
}

std::string PlatformHome() {
  std::string home = PlatformHomePath();
  MakeDirectories(home, 0700);
  return home;
}

std::string PlatformDir(const char* name, unsigned mode) {
  std::string dir = PlatformHome() + "/" + name;
  // An existing folder is fine; any other failure shows when files are opened.
  MakeDirectories(dir, mode);
  return dir;
}

}  // namespace qp::platform
