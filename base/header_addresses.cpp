/*
 * Cuts an address list into pieces, quotes and angle brackets left on, and a single piece into
 * display name and address at its last '<', trimming both.
 */
#include "base/header_addresses.h"


#include "base/header_words.h"
#include "base/string_helpers.h"

void ParseAddress(const char* text, std::string& displayName, std::string& address, UINT codePage,
                  bool decode) {
  // Copied first: the text may be one of the outputs.
  const std::string source = text ? text : "";
  const size_t lt = source.rfind('<');
  displayName = source.substr(0, lt);
  address = lt == std::string::npos ? source : source.substr(lt);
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
  // core only tests for content: a piece such as "<>" trims to nothing and is dropped, while a
  // kept piece goes in with its quotes and brackets.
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
