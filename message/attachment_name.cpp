/*
 * Gathers split header parameters and makes bounded file names from the names that parts give
 * themselves. SafeAttachmentName does its work in a fixed order: folders off, blanks off, default
 * name if nothing useful is left, reserved characters replaced, length cut. CollectHeaderParam
 * stands apart from that path and only joins raw pieces, which are still to be decoded.
 */
#include "message/attachment_name.h"

#include <strings.h>

#include <cstring>

#include "base/content_types.h"
#include "base/format_string.h"
#include "base/header_fields.h"
#include "base/string_helpers.h"

namespace qp::message {

namespace {

constexpr size_t kMaxName = 128;
constexpr size_t kMaxBase = 128;
constexpr size_t kMaxExtension = 10;

// At most limit bytes, backed off to the start of a UTF-8 character.
std::string CutUtf8(const std::string& text, size_t limit) {
  if (text.size() <= limit) return text;
  // text[end] is the first byte to be dropped. While it is a continuation byte the cut would split
  // a character: with limit 10 and a three-byte character at 9 to 11, end goes back to 9.
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

void DropFolders(std::string& name) {
  const size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name.erase(0, slash + 1);
}

// "." and ".." name folders, not files: hosts join Name to a folder path.
bool OnlyDots(const std::string& name) { return name.find_first_not_of('.') == std::string::npos; }

// The cast keeps UTF-8 bytes from 0x80 up out of the control range where char is signed.
void ReplaceReserved(std::string& name) {
  for (char& c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || std::strchr(":<>?*|\\/\"", c)) c = '_';
  }
}

}  // namespace

std::string CollectHeaderParam(const char* value, const char* key) {
  std::string result;
  if (!value || !key) return result;
  const size_t keyLength = std::strlen(key);
  std::string name;
  std::string piece;
  for (const char* rest = value; rest;) {
    rest = SplitHeaderValue(rest, name, piece);
    // Pieces are joined in the order they stand in the value; the numbers in their names are not
    // looked at.
    if (name.empty() || strncasecmp(name.c_str(), key, keyLength) != 0) continue;
    // The size test keeps a single quote character from counting as both ends of a pair.
    if (piece.size() >= 2 && piece.front() == '"' && piece.back() == '"') {
      piece = piece.substr(1, piece.size() - 2);
    }
    result += piece;
  }
  return result;
}

void LimitFileNameLength(std::string& name) {
  if (name.size() <= kMaxName) return;
  const size_t dot = name.rfind('.');
  std::string base = dot == std::string::npos ? name : name.substr(0, dot);
  std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
  // The result can exceed 128 bytes: a base of 200 with ".pdf" gives 128 + 4 = 132.
  name = CutUtf8(base, kMaxBase) + CutUtf8(extension, kMaxExtension);
}

std::string SafeAttachmentName(std::string name, LONG index, const std::string& contentType) {
  // Folders must go before ReplaceReserved, which would turn the separators into "_" and keep the
  // folder names.
  DropFolders(name);
  TrimChars(name, " \r\n\t");
  // An empty name also counts as only dots, so "dir/" ends up here; index 0 gives ATTACH001.
  if (OnlyDots(name)) {
    name = FormatString("ATTACH%03d%s", static_cast<int>(index) + 1,
                        GetExtensionByContentType(contentType.c_str()).c_str());
  }
  ReplaceReserved(name);
  LimitFileNameLength(name);
  return name;
}

}  // namespace qp::message
