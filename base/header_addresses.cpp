#include "base/header_addresses.h"

#include <cstring>

#include "base/header_words.h"
#include "base/string_helpers.h"

void ParseAddress(const char* text, std::string& displayName, std::string& address, UINT codePage,
                  bool decode) {
  displayName.clear();
  address.clear();
  if (!text) return;
  const char* lt = std::strrchr(text, '<');
  displayName = lt ? std::string(text, lt) : std::string(text);
  address = lt ? std::string(lt) : std::string(text);
  TrimChars(displayName, " \"<>\t'");
  TrimChars(address, " \t\"<>");
  if (address.size() >= 2 && address.front() == '\'' && address.back() == '\'') {
    TrimChars(address, " \t'");
  }
  if (displayName.empty()) {
    displayName = address;
  } else if (decode) {
    std::string decoded;
    DecodeHeaderWords(displayName.c_str(), decoded, codePage);
    displayName = decoded;
  }
}

namespace {

void KeepPiece(std::string piece, std::vector<std::string>& list) {
  TrimChars(piece, " ;,\r\n\t");
  std::string core = piece;
  TrimChars(core, "\"<>' ");
  if (!core.empty()) list.push_back(piece);
}

}  // namespace

void SplitAddressList(const char* text, std::vector<std::string>& list) {
  list.clear();
  if (!text) return;
  bool quoted = false;
  const char* start = text;
  for (const char* p = text; *p; ++p) {
    if (*p == '"') quoted = !quoted;
    if ((*p == ',' || *p == ';') && !quoted) {
      KeepPiece(std::string(start, p), list);
      start = p + 1;
    }
  }
  KeepPiece(std::string(start), list);
}
