#include "base/uuencode.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

BYTE SextetOf(char c) { return c == '`' ? 0 : static_cast<BYTE>((c - 32) & 63); }

bool IsEndLine(std::string_view line) {
  if (line.size() < 3 || strncasecmp(line.data(), "end", 3) != 0) return false;
  return line.size() == 3 || line[3] == ' ' || line[3] == '\t';
}

// Appends the bytes of one data line: its first character gives the count,
// every four characters after it give up to three bytes. Characters missing
// at the end of a short line (trailing blanks stripped in transit) count as 0,
// but only groups that have at least one character are decoded, so the
// output never outgrows the input.
void DecodeLine(std::string_view line, std::string& out) {
  size_t remaining = SextetOf(line[0]);
  for (size_t i = 1; i < line.size() && remaining > 0; i += 4) {
    BYTE v[4] = {};
    for (size_t k = 0; k < 4 && i + k < line.size(); ++k) v[k] = SextetOf(line[i + k]);
    const BYTE decoded[3] = {static_cast<BYTE>(v[0] << 2 | v[1] >> 4),
                             static_cast<BYTE>(v[1] << 4 | v[2] >> 2),
                             static_cast<BYTE>(v[2] << 6 | v[3])};
    for (size_t k = 0; k < 3 && remaining > 0; ++k, --remaining) {
      out += static_cast<char>(decoded[k]);
    }
  }
}

}  // namespace

bool UuDecode(const char* text, BYTE** bytes, DWORD* count) {
  if (bytes) *bytes = nullptr;
  if (count) *count = 0;
  if (!text || !*text || !bytes || !count) return false;
  std::string_view rest(text);
  if (rest.size() >= 5 && strncasecmp(text, "begin", 5) == 0) {
    const size_t lf = rest.find('\n');
    rest.remove_prefix(lf == std::string_view::npos ? rest.size() : lf + 1);
  }
  std::string out;
  while (!rest.empty()) {
    const size_t eol = rest.find_first_of("\r\n");
    const std::string_view line = rest.substr(0, eol);
    size_t next = eol == std::string_view::npos ? rest.size() : eol + 1;
    if (eol != std::string_view::npos && rest[eol] == '\r' && next < rest.size() &&
        rest[next] == '\n') {
      ++next;
    }
    rest.remove_prefix(next);
    if (line.empty()) continue;
    if (IsEndLine(line) || SextetOf(line[0]) == 0) break;
    DecodeLine(line, out);
  }
  BYTE* buffer = static_cast<BYTE*>(std::calloc(out.size() + 1, 1));
  if (!buffer) return false;
  std::memcpy(buffer, out.data(), out.size());
  *bytes = buffer;
  *count = static_cast<DWORD>(out.size());
  return true;
}
