#include "base/base64.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// 0-63 for alphabet characters, 64 for "=", 255 for everything else.
BYTE SextetOf(char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<BYTE>(c - 'A');
  if (c >= 'a' && c <= 'z') return static_cast<BYTE>(c - 'a' + 26);
  if (c >= '0' && c <= '9') return static_cast<BYTE>(c - '0' + 52);
  if (c == '+') return 62;
  if (c == '/') return 63;
  if (c == '=') return 64;
  return 255;
}

std::string EncodeUnwrapped(const BYTE* bytes, size_t count) {
  std::string out;
  out.reserve((count + 2) / 3 * 4);
  for (size_t i = 0; i < count; i += 3) {
    const size_t n = count - i < 3 ? count - i : 3;
    uint32_t group = uint32_t{bytes[i]} << 16;
    if (n > 1) group |= uint32_t{bytes[i + 1]} << 8;
    if (n > 2) group |= bytes[i + 2];
    out += kAlphabet[(group >> 18) & 63];
    out += kAlphabet[(group >> 12) & 63];
    out += n > 1 ? kAlphabet[(group >> 6) & 63] : '=';
    out += n > 2 ? kAlphabet[group & 63] : '=';
  }
  return out;
}

}  // namespace

int Base64Encode(const BYTE* bytes, int count, char** text, bool wrap, int lineLength,
                 const char* breakText) {
  if (!bytes || count < 1 || !text) return 0;
  const std::string plain = EncodeUnwrapped(bytes, static_cast<size_t>(count));
  std::string out;
  if (wrap && lineLength >= 10 && breakText && *breakText) {
    const size_t line = static_cast<size_t>(lineLength);
    out.reserve(plain.size() + (plain.size() / line + 1) * std::strlen(breakText));
    for (size_t i = 0; i < plain.size(); i += line) {
      out.append(plain, i, line);
      if (i + line <= plain.size()) out += breakText;
    }
  } else {
    out = plain;
  }
  char* buffer = static_cast<char*>(std::calloc(out.size() + 1, 1));
  if (!buffer) return 0;
  std::memcpy(buffer, out.data(), out.size());
  *text = buffer;
  return static_cast<int>(out.size());
}

bool Base64Decode(const char* text, BYTE** bytes, DWORD* count) {
  if (count) *count = 0;
  if (!text || !bytes || !count || std::strlen(text) < 3) return false;
  std::string filtered;
  for (const char* p = text; *p; ++p) {
    if (SextetOf(*p) != 255) filtered += *p;
  }
  if (filtered.empty()) return false;
  filtered.append((4 - filtered.size() % 4) % 4, '=');
  size_t padding = 0;
  while (padding < filtered.size() && filtered[filtered.size() - 1 - padding] == '=') ++padding;
  const size_t groups = filtered.size() / 4;
  const size_t total = groups * 3 > padding ? groups * 3 - padding : 0;
  BYTE* buffer = static_cast<BYTE*>(std::calloc(filtered.size() * 2 + 5, 1));
  if (!buffer) return false;
  BYTE* out = buffer;
  for (size_t g = 0; g < groups; ++g) {
    uint32_t group = 0;
    for (size_t k = 0; k < 4; ++k) {
      const BYTE v = SextetOf(filtered[g * 4 + k]);
      group = (group << 6) | (v == 64 ? 0 : v);
    }
    const BYTE decoded[3] = {static_cast<BYTE>(group >> 16), static_cast<BYTE>(group >> 8),
                             static_cast<BYTE>(group)};
    const size_t n = g + 1 < groups ? 3 : (padding < 3 ? 3 - padding : 0);
    std::memcpy(out, decoded, n);
    out += n;
  }
  // More "=" than one group holds shortens the count below what was written;
  // the bytes behind the count are cleared so the result stays terminated.
  const size_t written = static_cast<size_t>(out - buffer);
  std::memset(buffer + total, 0, written - total);
  *bytes = buffer;
  *count = static_cast<DWORD>(total);
  return true;
}

std::string Base64UrlEncode(const BYTE* bytes, int count) {
  if (!bytes || count < 1) return {};
  std::string out = EncodeUnwrapped(bytes, static_cast<size_t>(count));
  while (!out.empty() && out.back() == '=') out.pop_back();
  for (char& c : out) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return out;
}

std::string Base64UrlEncodeText(const char* text) {
  if (!text) return {};
  return Base64UrlEncode(reinterpret_cast<const BYTE*>(text), static_cast<int>(std::strlen(text)));
}

std::string Base64UrlEncodeBytes(const BYTE* bytes, int count) {
  return Base64UrlEncode(bytes, count);
}

std::string Base64UrlDecode(const char* text) {
  if (!text || !*text) return {};
  std::string standard(text);
  for (char& c : standard) {
    if (c == '-') c = '+';
    if (c == '_') c = '/';
  }
  if (standard.size() % 4 == 2) standard += "==";
  if (standard.size() % 4 == 3) standard += "=";
  BYTE* bytes = nullptr;
  DWORD count = 0;
  if (!Base64Decode(standard.c_str(), &bytes, &count)) return {};
  std::string result(reinterpret_cast<const char*>(bytes), count);
  std::free(bytes);
  return result;
}
