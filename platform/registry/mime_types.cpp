/*
 * Answers content-type lookups from a map that is built once, on the first call, by reading
 * /etc/mime.types line by line. Later edits to that file are not seen by a running process.
 * Extensions are folded both when stored and when looked up, so HTML finds html.
 */
#include "platform/registry/mime_types.h"

#include <fstream>
#include <map>
#include <sstream>

#include "platform/registry/key_names.h"

namespace qp::registry {
namespace {

constexpr const char* kMimeTypesPath = "/etc/mime.types";

// The file is ASCII; anything else on a line makes the line unusable.
bool Widen(const std::string& text, std::u16string* out) {
  out->clear();
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
    out->push_back(static_cast<char16_t>(c));
  }
  return true;
}

std::map<std::u16string, std::u16string> LoadTable() {
  std::map<std::u16string, std::u16string> table;
  // A file that cannot be opened yields no lines and so an empty table.
  std::ifstream file(kMimeTypesPath);
  std::string line;
  while (std::getline(file, line)) {
    if (size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    std::string type;
    std::u16string wideType;
    if (!(words >> type) || type.find('/') == std::string::npos || !Widen(type, &wideType))
      continue;
    std::string extension;
    std::u16string wideExtension;
    // From "text/html html htm" both extensions map to text/html; a non-ASCII extension is skipped
    // alone.
    while (words >> extension) {
      // The first line that lists an extension decides it.
      if (Widen(extension, &wideExtension)) table.emplace(FoldName(wideExtension), wideType);
    }
  }
  return table;
}

}  // namespace

bool SystemContentType(std::u16string_view extension, std::u16string* type) {
  static const std::map<std::u16string, std::u16string> table = LoadTable();
  auto found = table.find(FoldName(extension));
  if (found == table.end()) return false;
  *type = found->second;
  return true;
}

}  // namespace qp::registry
