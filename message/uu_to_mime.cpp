/*
 * Rewrites a message by copying it piece by piece between fixed boundary lines, with new MIME
 * fields added to its header. UuencodedToMime walks the input with b at the line break before a
 * "begin " line, e at the one before its "end", and textFrom where unwritten text starts. The
 * block data stays uuencoded. Without a header end or a complete block the result is empty.
 */
#include "message/uu_to_mime.h"

#include <algorithm>

#include "base/content_types.h"
#include "base/header_fields.h"
#include "base/string_helpers.h"

namespace qp::message {

namespace {

constexpr char kBoundary[] = "----=_NextMime_000_0009_01C3EC24.C3AC90B0";
constexpr size_t kMaxFieldLine = 260;

std::string Trimmed(std::string_view text) {
  std::string out(text);
  TrimChars(out, " \r\n\t");
  return out;
}

// A name that keeps its header lines well-formed: no quotes or control
// characters, and short enough for both name lines.
std::string SafeName(std::string name, size_t room) {
  for (char& c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || u < 0x20 || u == 0x7F) c = '_';
  }
  if (name.size() > room) {
    // With room 2, "aé" (61 C3 A9) would be cut in front of A9; stepping back over the
    // continuation byte drops the whole é and leaves "a".
    size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;  // whole UTF-8 characters
    name.resize(cut);
  }
  return name;
}

void AppendTextPart(std::string& out, std::string_view text) {
  if (Trimmed(text).empty()) return;
  out += "\r\n--";
  out += kBoundary;
  out += "\r\nContent-Type: text/plain\r\n\r\n";
  out += text;
}

void AppendBlockPart(std::string& out, const std::string& fileName, std::string_view encoded) {
  std::string type = GetContentTypeByRegistry(fileName.c_str());
  if (type.empty()) type = "application/octet-stream";
  // Both name lines are measured with an empty name to find the room left: for
  // application/octet-stream they take 51 and 48 bytes, so the name may have 260 - 51 = 209.
  const std::string typeLine = "Content-Type: " + type + ";\r\n\tname=\"\"\r\n";
  static const std::string kDispositionLine = "Content-Disposition: attachment;\r\n\tfilename=\"\"\r\n";
  const size_t longest = std::max(typeLine.size(), kDispositionLine.size());
  const std::string name = SafeName(fileName, longest < kMaxFieldLine ? kMaxFieldLine - longest : 0);
  out += "\r\n--";
  out += kBoundary;
  out += "\r\nContent-Type: " + type + ";\r\n\tname=\"" + name + "\"\r\n";
  out += "Content-Transfer-Encoding: uuencode\r\n";
  out += "Content-Disposition: attachment;\r\n\tfilename=\"" + name + "\"\r\n\r\n";
  out += Trimmed(encoded);
}

}  // namespace

std::string UuencodedToMime(std::string_view raw) {
  // Searched by length: a zero byte in the message ends nothing.
  size_t b = raw.find("\r\nbegin ");
  if (b == std::string_view::npos) return {};
  const std::string head(raw.substr(0, b));
  const char* lineBreak = FindHeaderEndCrLf(head.c_str());
  if (!lineBreak) return {};
  const size_t insertAt = static_cast<size_t>(lineBreak - head.c_str());
  size_t e = raw.find("\r\nend\r\n", b);
  if (e == std::string_view::npos) return {};

  std::string out(raw.substr(0, insertAt));
  out += "\r\nMIME-Version: 1.0\r\nX-UUConvertor: Quillpost UU-MIME Convertor\r\nContent-Type: multipart/mixed;\r\n"
         "\tboundary=\"";
  out += kBoundary;
  out += "\"\r\n\r\nThis is a multi-part message in MIME format.\r\n\r\n--";
  out += kBoundary;
  out += "\r\nContent-Type: text/plain";
  // The copy starts at the line break that ends the header, so the same bytes also close this
  // part's header.
  out += raw.substr(insertAt, b - insertAt);
  size_t blocks = 0;
  size_t textFrom = b;  // where the text after the last counted block begins
  while (true) {
    const size_t lf = raw.find('\n', b + 8);
    if (lf == std::string_view::npos || lf > e + 2) break;
    const std::string line(raw.substr(b + 8, lf - (b + 8)));
    const size_t blank = line.find(' ');
    // For "begin 644 a.txt" the line is "644 a.txt" plus its CR; what follows the first blank is
    // trimmed to "a.txt".
    const std::string name = Trimmed(blank == std::string::npos ? line : line.substr(blank + 1));
    if (blocks++) AppendTextPart(out, raw.substr(textFrom, b - textFrom));
    AppendBlockPart(out, name, raw.substr(lf + 1, e - (lf + 1)));
    textFrom = e + 7;  // behind "\r\nend\r\n"
    // Starting at e + 2 also finds a "begin" right behind "end", at e + 5. textFrom, at e + 7,
    // must then step back to b, or b - textFrom would wrap.
    b = raw.find("\r\nbegin ", e + 2);
    if (b == std::string_view::npos) break;
    e = raw.find("\r\nend\r\n", b);
    // A "begin" without its "end" stays in the text written after the loop.
    if (e == std::string_view::npos) break;
    if (textFrom > b) textFrom = b;  // "end" and the next "begin" share their line break
  }
  if (!blocks || out.size() > 0x7FFFFFF0) return {};  // offsets stay signed 32-bit
  if (textFrom < raw.size()) AppendTextPart(out, raw.substr(textFrom));
  out += "\r\n--";
  out += kBoundary;
  out += "--\r\n";
  return out;
}

}  // namespace qp::message
