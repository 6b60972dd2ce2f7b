/*
 * Turns a registry tree into line-based UTF-8 text and back. FormatHive writes a header, then
 * bracketed key lines with the full path, each followed by that key's values as type, name and
 * data. ParseHive goes through the lines in order and keeps the current key, to which the value
 * lines below it belong. Escaping on the writing side is what lets the parser split at newlines,
 * backslashes and the first equals sign, so AppendEscaped and Unescape have to be changed
 * together.
 */
#include "platform/registry/hive_format.h"

#include <cstdio>

#include "platform/core/utf8.h"
#include "platform/registry/registry.h"

namespace qp::registry {
namespace {

// Compared as a whole line, so a change here makes existing hives unreadable.
constexpr std::string_view kHeader = "QuillpostRegistryHive 1";

enum Field { kKeyName, kValueName, kText };

// Used for writing and for parsing. A type added here without its own branch in AppendValue and
// ParseData is kept as plain hex bytes.
constexpr struct {
  DWORD type;
  std::string_view word;
} kTypeWords[] = {
    {REG_SZ, "sz"}, {REG_EXPAND_SZ, "expand_sz"}, {REG_DWORD, "dword"}, {REG_BINARY, "binary"}};

bool NeedsEscape(char16_t c, size_t index, size_t length, Field field) {
  if (c < 0x20 || c == 0x7F || c == u'%') return true;
  // Spaces at the ends are escaped so they cannot be confused with those around the equals sign: "
  // a" becomes "%20a".
  if (c == u' ' && (index == 0 || index + 1 == length)) return true;
  // The parser splits at the first '=', so a name must not hold one, while the text after it may.
  // A leading '@' is escaped because a bare one stands for the empty name.
  if (field == kValueName && (c == u'=' || (c == u'@' && index == 0))) return true;
  return false;
}

void AppendEscaped(std::u16string_view text, Field field, std::string* out) {
  char buffer[8];
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    bool high = c >= 0xD800 && c <= 0xDBFF;
    bool low = c >= 0xDC00 && c <= 0xDFFF;
    if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // A valid pair becomes one code point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
      // 0x1F600.
      core::AppendUtf8(0x10000 + ((char32_t{c} - 0xD800) << 10) + (text[i + 1] - 0xDC00), out);
      ++i;
    } else if (high || low) {
      // A surrogate without its partner has no valid UTF-8 form; four hex digits keep its exact
      // value.
      std::snprintf(buffer, sizeof buffer, "%%u%04X", static_cast<unsigned>(c));
      out->append(buffer);
    } else if (NeedsEscape(c, i, text.size(), field)) {
      std::snprintf(buffer, sizeof buffer, "%%%02X", static_cast<unsigned>(c));
      out->append(buffer);
    } else {
      core::AppendUtf8(c, out);
    }
  }
}

std::u16string_view StoredText(const RegValue& value) {
  // Stored strings always end in their terminator; the file omits it.
  size_t units = value.data.size() / 2;
  // "ab" is stored as 6 bytes, so 3 units, of which 2 are text. Empty data gives 0 rather than
  // wrapping round.
  return {reinterpret_cast<const char16_t*>(value.data.data()), units ? units - 1 : 0};
}

void AppendValue(const RegValue& value, std::string* out) {
  static const char kHex[] = "0123456789abcdef";
  for (const auto& entry : kTypeWords) {
    if (entry.type == value.type) out->append(entry.word).push_back(' ');
  }
  if (value.name.empty()) {
    out->push_back('@');
  } else {
    AppendEscaped(value.name, kValueName, out);
  }
  out->append(" = ");
  if (value.type == REG_SZ || value.type == REG_EXPAND_SZ) {
    AppendEscaped(StoredText(value), kText, out);
  } else if (value.type == REG_DWORD) {
    DWORD number = 0;
    std::memcpy(&number, value.data.data(), sizeof number);
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%08x", static_cast<unsigned>(number));
    out->append(buffer);
  } else {
    for (BYTE b : value.data) {
      out->push_back(kHex[b >> 4]);
      out->push_back(kHex[b & 15]);
    }
  }
  out->push_back('\n');
}

// path: the key's escaped path, each part escaped on its own.
void AppendKey(const RegNode& node, std::string& path, std::string* out) {
  out->append("[").append(path).append("]\n");
  for (const RegValue& value : node.values) AppendValue(value, out);
  for (const auto& [folded, child] : node.children) {
    // path is shared through the whole recursion; cutting it back to mark lets the next sibling
    // start from the parent's path.
    const size_t mark = path.size();
    if (!path.empty()) path.push_back('\\');  // backslashes never occur in names
    AppendEscaped(child->name, kKeyName, &path);
    AppendKey(*child, path, out);
    path.resize(mark);
  }
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ReadHex(std::string_view text, size_t digits, unsigned* value) {
  // Only the leading characters are read and more may follow, so a caller that needs an exact
  // length checks it itself.
  if (text.size() < digits) return false;
  *value = 0;
  for (size_t i = 0; i < digits; ++i) {
    int d = HexDigit(text[i]);
    if (d < 0) return false;
    *value = *value * 16 + static_cast<unsigned>(d);
  }
  return true;
}

// One UTF-8 sequence at text[*at]; strict (no overlong forms, no surrogates).
bool ReadUtf8(std::string_view text, size_t* at, char32_t* c) {
  const unsigned char lead = static_cast<unsigned char>(text[*at]);
  size_t extra = 0;
  char32_t value = lead;
  // C0 and C1 could only begin overlong forms, so they fall through to the refusal together with
  // stray continuation bytes.
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2;
    value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3;
    value = lead & 0x07;
  } else if (lead >= 0x80) {
    return false;
  }
  if (*at + extra >= text.size() + (extra ? 0 : 1)) return false;
  for (size_t i = 1; i <= extra; ++i) {
    const unsigned char next = static_cast<unsigned char>(text[*at + i]);
    if ((next & 0xC0) != 0x80) return false;
    value = (value << 6) | (next & 0x3F);
  }
  // Indexed by the count of extra bytes: E0 80 80 decodes to 0, below 0x800, and is refused as
  // overlong.
  static const char32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
  if (value < kMinimum[extra] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
    return false;
  *at += extra + 1;
  *c = value;
  return true;
}

bool Unescape(std::string_view text, std::u16string* out) {
  out->clear();
  for (size_t i = 0; i < text.size();) {
    unsigned unit = 0;
    // 'u' is no hex digit, so the two forms cannot be mixed up: "%u0041" takes 6 characters, "%41"
    // takes 3.
    if (text[i] == '%') {
      if (i + 1 < text.size() && text[i + 1] == 'u') {
        if (!ReadHex(text.substr(i + 2), 4, &unit)) return false;
        i += 6;
      } else {
        if (!ReadHex(text.substr(i + 1), 2, &unit)) return false;
        i += 3;
      }
      out->push_back(static_cast<char16_t>(unit));
      continue;
    }
    char32_t c = 0;
    if (!ReadUtf8(text, &i, &c)) return false;
    if (c >= 0x10000) {
      out->push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out->push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out->push_back(static_cast<char16_t>(c));
    }
  }
  return true;
}

bool ParseKeyLine(std::string_view line, RegNode* root, RegNode** current) {
  if (line.size() < 2 || line.back() != ']') return false;
  std::string_view inner = line.substr(1, line.size() - 2);
  KeyPath path;
  while (!inner.empty()) {
    size_t cut = inner.find('\\');
    std::u16string part;
    // The split comes before the unescaping, so a backslash written as %5C would land inside a
    // part; that is refused, as names hold none.
    if (!Unescape(inner.substr(0, cut), &part) || part.empty() ||
        part.find(u'\\') != std::u16string::npos) {
      return false;
    }
    path.push_back(std::move(part));
    if (cut == std::string_view::npos) break;
    inner.remove_prefix(cut + 1);
    if (inner.empty()) return false;
  }
  *current = MakeNode(*root, path, nullptr);
  return true;
}

bool ParseData(DWORD type, std::string_view text, std::vector<BYTE>* data) {
  data->clear();
  if (type == REG_SZ || type == REG_EXPAND_SZ) {
    std::u16string units;
    if (!Unescape(text, &units)) return false;
    // Puts back the terminator that StoredText left out.
    units.push_back(u'\0');
    const BYTE* bytes = reinterpret_cast<const BYTE*>(units.data());
    data->assign(bytes, bytes + units.size() * 2);
    return true;
  }
  if (type == REG_DWORD) {
    unsigned number = 0;
    if (text.size() != 10 || text.substr(0, 2) != "0x" || !ReadHex(text.substr(2), 8, &number))
      return false;
    DWORD value = number;
    data->resize(sizeof value);
    std::memcpy(data->data(), &value, sizeof value);
    return true;
  }
  if (text.size() % 2) return false;
  for (size_t i = 0; i < text.size(); i += 2) {
    unsigned b = 0;
    if (!ReadHex(text.substr(i), 2, &b)) return false;
    data->push_back(static_cast<BYTE>(b));
  }
  return true;
}

bool ParseValueLine(std::string_view line, RegNode* current) {
  if (!current) return false;
  size_t space = line.find(' ');
  if (space == std::string_view::npos) return false;
  std::string_view kind = line.substr(0, space);
  RegValue value;
  for (const auto& entry : kTypeWords) {
    if (entry.word == kind) value.type = entry.type;
  }
  // No word matched, so type still has its initial value.
  if (value.type == REG_NONE) return false;
  std::string_view rest = line.substr(space + 1);
  size_t equals = rest.find('=');
  if (equals == std::string_view::npos || equals == 0 || rest[equals - 1] != ' ') return false;
  std::string_view name = rest.substr(0, equals - 1);
  std::string_view data = rest.substr(equals + 1);
  // Exactly one space belongs to the separator; further ones are data. Nothing at all after '=' is
  // accepted as empty data.
  if (!data.empty()) {
    if (data[0] != ' ') return false;
    data.remove_prefix(1);
  }
  // Compared before unescaping, so "%40" is a value really named "@".
  if (name != "@" && (!Unescape(name, &value.name) || value.name.empty())) return false;
  if (!ParseData(value.type, data, &value.data)) return false;
  current->SetValue(std::move(value));
  return true;
}

}  // namespace

std::string FormatHive(const RegNode& root) {
  std::string out(kHeader);
  out.push_back('\n');
  // The root gets a line only when it has values. Other keys are written even when empty, since
  // that line alone records that they exist.
  if (!root.values.empty()) {
    out.append("[]\n");
    for (const RegValue& value : root.values) AppendValue(value, &out);
  }
  std::string path;
  for (const auto& [folded, child] : root.children) {
    path.clear();
    AppendEscaped(child->name, kKeyName, &path);
    AppendKey(*child, path, &out);
  }
  return out;
}

bool ParseHive(std::string_view text, RegNode* root) {
  *root = RegNode();
  if (text.empty()) return true;  // a hive nobody has written to yet
  bool first = true;
  RegNode* current = nullptr;
  while (!text.empty()) {
    size_t end = text.find('\n');
    if (end == std::string_view::npos) return false;  // every line is complete
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    if (first) {
      if (line != kHeader) return false;
      first = false;
      continue;
    }
    // Blank and '#' lines are skipped and not kept in the tree, so the next write of the hive
    // drops them.
    if (line.empty() || line[0] == '#') continue;
    bool ok = line[0] == '[' ? ParseKeyLine(line, root, &current) : ParseValueLine(line, current);
    if (!ok) return false;
  }
  return !first;
}

}  // namespace qp::registry
