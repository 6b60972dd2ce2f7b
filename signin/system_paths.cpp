#include "signin/system_paths.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace qp::signin {

namespace {

std::string Absolute(const std::string& name) {
  if (!name.empty() && name[0] == '/') return name;
  char cwd[PATH_MAX];
  return ::getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + name : "/" + name;
}

// "." and ".." folded, repeated slashes dropped; always begins with "/".
std::string Folded(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string out;
  for (const std::string& part : parts) out += "/" + part;
  return out.empty() ? "/" : out;
}

std::string Real(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

bool IsSystemTree(std::string_view top) {
  for (std::string_view tree : {"etc", "usr", "bin", "sbin", "boot", "dev", "proc", "sys"}) {
    if (top == tree) return true;
  }
  return top.substr(0, 3) == "lib";
}

}  // namespace

std::string ResolvedPath(const std::string& name) {
  // A name that exists is resolved as the kernel reads it: ".." after a
  // symbolic link leaves the link's target, not the folder holding the link.
  const std::string absolute = Absolute(name);
  if (std::string real = Real(absolute); !real.empty()) return real;
  const std::string folded = Folded(absolute);
  // The longest leading part that exists decides where the rest lies.
  for (size_t cut = folded.size(); cut != std::string::npos && cut > 0; cut = folded.rfind('/', cut - 1)) {
    const std::string real = Real(folded.substr(0, cut));
    if (real.empty()) continue;
    const std::string rest = folded.substr(cut);
    return rest.empty() ? real : Folded(real + rest);
  }
  return folded;
}

bool IsSystemPath(const std::string& name) {
  const std::string path = ResolvedPath(name);
  if (path == "/") return true;
  const size_t end = path.find('/', 1);
  return IsSystemTree(std::string_view(path).substr(1, end == std::string::npos ? std::string::npos : end - 1));
}

}  // namespace qp::signin
