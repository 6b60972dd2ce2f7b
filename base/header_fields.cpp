/*
 * Reads and edits a raw header block by walking it line by line with byte offsets, without
 * building a parsed copy. NextLine and FieldEnd do the stepping, while NameMatches and EndsWalk
 * decide whether a line is the wanted field or the end of the block; the field readers and the
 * remover are loops over these. The parameter functions work on a value already taken out of its
 * field. AppendHeaderField relies on FindHeaderEnd to place a new field in front of the blank
 * line.
 */
#include "base/header_fields.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "base/string_helpers.h"

namespace {

constexpr char kBlanks[] = " \r\n\t";

bool IsContinuation(char c) { return c == ' ' || c == '\t'; }

// Where the line after the one at pos starts; the text's end when none.
size_t NextLine(const char* text, size_t pos) {
  const char* lf = std::strchr(text + pos, '\n');
  // Without a further LF this is the index of the NUL, which stops the callers' loops because they
  // test the character there first.
  return lf ? static_cast<size_t>(lf - text) + 1 : pos + std::strlen(text + pos);
}

// Just behind the field whose value starts at pos: through the LF of its
// last line (lines starting with blank or TAB belong to it), or the end.
size_t FieldEnd(const char* text, size_t pos) {
  // In "A: x\r\n y\r\nB: z" with pos 2, the first step gives 6, a blank, so the loop goes on to
  // 10, the B of the next field.
  size_t end = NextLine(text, pos);
  while (text[end] && IsContinuation(text[end])) end = NextLine(text, end);
  return end;
}

bool NameMatches(const char* line, const char* name, size_t nameLength) {
  // The colon must follow at once, so "To" does not match "Topic:". line[nameLength] is read only
  // after all the characters before it matched, hence never behind the NUL.
  return strncasecmp(line, name, nameLength) == 0 && line[nameLength] == ':';
}

// The blank line of GetHeaderField ends at CR or LF; the other walkers need CR LF.
bool EndsWalk(const char* line, bool anyBreak) {
  if (anyBreak) return *line == '\r' || *line == '\n';
  return line[0] == '\r' && line[1] == '\n';
}

std::string Trimmed(std::string text, const char* set) {
  TrimChars(text, set);
  return text;
}

}  // namespace

bool GetHeaderField(const char* header, const char* name, std::string& value, DWORD* valueEnd,
                    DWORD* fieldStart, int occurrence) {
  value.clear();
  if (!header || !*header || !name || !*name) return false;
  const size_t nameLength = std::strlen(name);
  int seen = 0;
  for (size_t line = 0; header[line] && !EndsWalk(header + line, true);
       line = NextLine(header, line)) {
    if (IsContinuation(header[line]) || !NameMatches(header + line, name, nameLength)) continue;
    // Written at each match on the way to the wanted occurrence, so after a false return it may
    // hold the start of an earlier one; valueEnd is set only on success.
    if (fieldStart) *fieldStart = static_cast<DWORD>(line);
    if (seen++ != occurrence) continue;
    const size_t begin = line + nameLength + 1;
    const size_t end = FieldEnd(header, begin);
    value.assign(header + begin, end - begin);
    if (valueEnd) *valueEnd = static_cast<DWORD>(end);
    TrimChars(value, kBlanks);
    return true;
  }
  return false;
}

bool GetHeaderFieldAt(const char* header, std::string& name, std::string& value, DWORD index,
                      DWORD* valueEnd) {
  name.clear();
  value.clear();
  if (!header) return false;
  DWORD position = 0;
  size_t line = 0;
  while (header[line] && !EndsWalk(header + line, false)) {
    // Reached only for continuation lines at the very top of the block: later ones are skipped by
    // FieldEnd as part of their field and do not count towards index.
    if (IsContinuation(header[line])) {
      line = NextLine(header, line);
      continue;
    }
    const char* colon = std::strchr(header + line, ':');
    if (!colon) return false;
    const size_t begin = static_cast<size_t>(colon - header) + 1;
    const size_t end = FieldEnd(header, begin);
    if (position++ == index) {
      name = Trimmed(std::string(header + line, colon), kBlanks);
      value = Trimmed(std::string(header + begin, header + end), kBlanks);
      if (valueEnd) *valueEnd = static_cast<DWORD>(end);
      return true;
    }
    line = end;
  }
  return false;
}

bool GetHeaderMainValue(const char* value, std::string& result) {
  if (!value) {
    result.clear();
    return false;
  }
  std::string main(value, std::strcspn(value, ";"));
  // main is a copy made before result changes, so value may point into result's own buffer.
  result = TrimChars(main, " \r\n\t;");
  return true;
}

bool GetHeaderParameter(const char* value, const char* name, std::string& result) {
  if (!value || !*value || !name || !*name) {
    result.clear();
    return false;
  }
  const size_t nameLength = std::strlen(name);
  // Starting at the first separator keeps the main value, such as "text/plain", from being taken
  // for a parameter.
  const char* p = std::strpbrk(value, ";\n");
  while (p) {
    p += std::strspn(p, " \t\r\n;");
    if (strncasecmp(p, name, nameLength) == 0) {
      const char* q = p + nameLength;
      q += std::strspn(q, " \t\r\n");
      // Requiring '=' here turns a prefix match down: asked for "name", the text "name*=x" leaves
      // q at '*' and the search goes on.
      if (*q == '=') {
        ++q;
        q += std::strspn(q, " \t\r\n");
        // A quoted value runs to its closing quote, so a ';' inside it is kept; q still stands on
        // the opening quote, which the trim below removes.
        const char* stop = *q == '"' ? std::strchr(q + 1, '"') : std::strchr(q, ';');
        std::string found(q, stop ? stop : q + std::strlen(q));
        result = TrimChars(found, " \r\n\t;\"");
        return true;
      }
    }
    // The skip above may have reached the NUL, and p + 1 would then lie behind the text.
    p = *p ? std::strpbrk(p + 1, ";\n") : nullptr;
  }
  result.clear();
  return false;
}

const char* SplitHeaderValue(const char* text, std::string& name, std::string& value) {
  name.clear();
  value.clear();
  if (!text || !*text) return nullptr;
  bool quoted = false;
  const char* p = text;
  for (; *p; ++p) {
    if (*p == '"' && (p == text || p[-1] != '\\')) quoted = !quoted;
    if (*p == ';' && !quoted) break;
  }
  const std::string piece(text, p);
  const size_t eq = piece.find('=');
  if (eq == std::string::npos) {
    value = Trimmed(piece, " \t\r\n");
  } else {
    name = Trimmed(piece.substr(0, eq), " \t\r\n");
    value = Trimmed(piece.substr(eq + 1), " \t\r\n");
  }
  // The pointer leads into text, which must outlive the caller's loop. For "a=1;" it points to an
  // empty string, and the next call then yields an empty pair and null.
  return *p ? p + 1 : nullptr;
}

void AppendHeaderField(const char* name, const char* value, std::string& header) {
  std::string line = std::string(name ? name : "") + ": " + (value ? value : "");
  TrimChars(line, kBlanks);
  if (const char* blank = FindHeaderEnd(header.c_str())) {
    // The offset is computed from the old buffer before insert can move it.
    header.insert(static_cast<size_t>(blank - header.c_str()), line + "\r\n");
    return;
  }
  TrimChars(header, kBlanks);
  // An empty block must not start with a line break: that would make the
  // new field the start of a body.
  if (!header.empty()) header += "\r\n";
  header += line + "\r\n";
}

void RemoveHeaderFieldCore(const char* name, char* header, bool all) {
  if (!name || !*name || !header) return;
  const size_t nameLength = std::strlen(name);
  size_t line = 0;
  while (header[line] && !EndsWalk(header + line, false)) {
    if (IsContinuation(header[line]) || !NameMatches(header + line, name, nameLength)) {
      line = NextLine(header, line);
      continue;
    }
    const size_t end = FieldEnd(header, line + nameLength + 1);
    // The ranges overlap, hence memmove, and the + 1 takes the NUL along. line stays where it is,
    // because the next field has just slid into that place.
    std::memmove(header + line, header + end, std::strlen(header + end) + 1);
    if (!all) return;
  }
}

void RemoveHeaderField(const char* name, std::string& header, bool all) {
  RemoveHeaderFieldCore(name, header.data(), all);
  // The core function shortens only the C string, so the size has to be brought back to the new
  // NUL.
  header.resize(std::strlen(header.c_str()));
}

const char* FindHeaderEnd(const char* text) {
  if (!text) return nullptr;
  for (const char* lf = std::strchr(text, '\n'); lf; lf = std::strchr(lf + 1, '\n')) {
    if (lf[1] == '\n' || (lf[1] == '\r' && lf[2] == '\n')) return lf + 1;
  }
  return nullptr;
}

char* FindHeaderEnd(char* text) {
  return const_cast<char*>(FindHeaderEnd(static_cast<const char*>(text)));
}

const char* FindHeaderEndCrLf(const char* text) {
  const char* blank = FindHeaderEnd(text);
  if (!blank) return nullptr;
  const char* lf = blank - 1;
  // In "A: 1\r\n\r\n" the blank line starts at 6, lf is 5 and the CR before it gives 4.
  return lf > text && lf[-1] == '\r' ? lf - 1 : lf;
}

void ReplaceChar(std::string& text, char c, char replacement) {
  std::replace(text.begin(), text.end(), c, replacement);
}
