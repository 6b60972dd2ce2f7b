// Names with wildcards in their last part, read as the file tools' hosts
// write them: "*" any run of characters, "?" any one character, "*.*"
// every name (with or without a dot); "/" separates folders.
#pragma once

#include <string>
#include <vector>

namespace qp::signin {

bool HasWildcards(const std::string& name);
bool NameMatches(const std::string& pattern, const std::string& name);
// True when the name (a symbolic link included, dangling or not) exists,
// or, with wildcards in its last part, when an entry of its folder matches.
bool NameExists(const std::string& name);
// The files (not folders) that a folder name or pattern names, each as the
// pattern's folder part followed by the entry's name, in the order the file
// system gives them; none for a missing folder.
std::vector<std::string> ListFiles(const std::string& folderName);

}  // namespace qp::signin
