/*
 * Finds directory entries by wildcard. A name is split after its last slash: the front part is
 * opened as a folder, and the rest is matched against each entry by NameMatches. NameExists stops
 * at the first match, while ListFiles walks the whole folder and collects paths.
 */
#include "signin/file_search.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <memory>

namespace qp::signin {

namespace {

struct DirClose {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// Calls visit for every entry but "." and ".." until it returns false.
void ForEachEntry(const std::string& folder, const std::function<bool(const char*)>& visit) {
  // A bare pattern such as "*.txt" has no folder part, so the current directory is searched.
  std::unique_ptr<DIR, DirClose> dir(::opendir(folder.empty() ? "." : folder.c_str()));
  if (!dir) return;
  while (const dirent* entry = ::readdir(dir.get())) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    if (!visit(entry->d_name)) return;
  }
}

// The folder part: up to and including the last "/", empty without one.
std::string FolderPart(const std::string& pattern) {
  const size_t slash = pattern.rfind('/');
  return slash == std::string::npos ? std::string() : pattern.substr(0, slash + 1);
}

// Follows symbolic links, so a link to a folder counts as a folder; a dangling link does not.
bool IsFolder(const std::string& path) {
  struct stat info = {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

bool HasWildcards(const std::string& name) { return name.find_first_of("*?") != std::string::npos; }

// Matches without recursion by remembering only the latest star. On a mismatch that star takes one
// more character and matching resumes behind it. With "a*c" and "abcbc" the star first ends before
// the c at index 2, fails on the next b, then stretches to the last c. Case counts.
bool NameMatches(const std::string& pattern, const std::string& name) {
  if (pattern == "*.*") return true;
  size_t p = 0, n = 0, star = std::string::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p, ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (star != std::string::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Pattern left over here means the name ended too early; trailing stars were skipped because
  // they match nothing too.
  return p == pattern.size();
}

bool NameExists(const std::string& name) {
  const std::string folder = FolderPart(name);
  const std::string last = name.substr(folder.size());
  // Only the last part is matched as a pattern; wildcards in the folder part are taken literally.
  if (!HasWildcards(last)) {
    struct stat info = {};
    return ::lstat(name.c_str(), &info) == 0;
  }
  bool found = false;
  // The visitor returns false on a match, which ends the walk with found still true.
  ForEachEntry(folder, [&](const char* entry) { return !(found = NameMatches(last, entry)); });
  return found;
}

std::vector<std::string> ListFiles(const std::string& folderName) {
  std::string pattern = folderName;
  if (!HasWildcards(pattern)) pattern += !pattern.empty() && pattern.back() == '/' ? "*" : "/*";
  const std::string folder = FolderPart(pattern);
  const std::string last = pattern.substr(folder.size());
  std::vector<std::string> files;
  ForEachEntry(folder, [&](const char* entry) {
    if (NameMatches(last, entry) && !IsFolder(folder + entry)) files.push_back(folder + entry);
    return true;
  });
  return files;
}

}  // namespace qp::signin
