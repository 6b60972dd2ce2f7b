// The plain base64 decoder the fast one replaced, kept as the reference for
// what every input must decode to: characters outside the alphabet dropped,
// the rest padded to whole groups with "=", a "=" inside the text read as
// zero bits, the count cut by the trailing "=" signs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qp::test {

struct ReferenceBase64 {
  bool ok = false;
  std::string bytes;
};

inline int ReferenceSextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return c == '=' ? 64 : -1;
}

inline ReferenceBase64 ReferenceBase64Decode(const std::string& text) {
  ReferenceBase64 result;
  const std::string upToNull = text.substr(0, text.find('\0'));
  if (upToNull.size() < 3) return result;
  std::string filtered;
  for (char c : upToNull) {
    if (ReferenceSextet(c) >= 0) filtered += c;
  }
  if (filtered.empty()) return result;
  filtered.append((4 - filtered.size() % 4) % 4, '=');
  size_t padding = 0;
  while (padding < filtered.size() && filtered[filtered.size() - 1 - padding] == '=') ++padding;
  std::string all;
  for (size_t g = 0; g < filtered.size(); g += 4) {
    uint32_t group = 0;
    for (size_t k = 0; k < 4; ++k) {
      const int v = ReferenceSextet(filtered[g + k]);
      group = (group << 6) | static_cast<uint32_t>(v == 64 ? 0 : v);
    }
    all += static_cast<char>(group >> 16);
    all += static_cast<char>(group >> 8);
    all += static_cast<char>(group);
  }
  result.ok = true;
  result.bytes = all.substr(0, all.size() > padding ? all.size() - padding : 0);
  return result;
}

}  // namespace qp::test
