/*
 * Walks header text line by line and returns views into the caller's bytes, so results are valid
 * only while that buffer lives. The field scan and the lookup by name both step with FieldEnd,
 * which takes a field together with its folded lines. The lookup of the last field repeats the
 * lookup of the first, starting each time at the end offset the previous one reported.
 */
#include "message/header_scan.h"

#include <strings.h>

#include <cstring>

namespace qp::message {

namespace {

constexpr size_t kUsualFields = 32;

bool IsContinuation(char c) { return c == ' ' || c == '\t'; }

// As terminated text would read it: up to the first zero byte.
std::string_view AsText(std::string_view text) { return text.substr(0, text.find('\0')); }

bool IsBlank(char c) { return c == ' ' || c == '\r' || c == '\n' || c == '\t'; }

std::string_view Trimmed(std::string_view text) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && IsBlank(text[first])) ++first;
  while (last > first && IsBlank(text[last - 1])) --last;
  return text.substr(first, last - first);
}

// Without a further LF the result is text.size(), which ends the callers' loops.
size_t NextLine(std::string_view text, size_t pos) {
  const size_t lf = text.find('\n', pos);
  return lf == std::string_view::npos ? text.size() : lf + 1;
}

// In "A: b\r\n c\r\nD: e" a start at 2 steps to 6, sees the space there, and returns 10, the
// offset of D.
size_t FieldEnd(std::string_view text, size_t pos) {
  size_t end = NextLine(text, pos);
  while (end < text.size() && IsContinuation(text[end])) end = NextLine(text, end);
  return end;
}

bool NameMatches(std::string_view text, size_t line, std::string_view name) {
  // The strict comparison leaves room for the colon and keeps strncasecmp inside a view that may
  // have no terminator.
  return line + name.size() < text.size() && strncasecmp(text.data() + line, name.data(), name.size()) == 0 &&
         text[line + name.size()] == ':';
}

}  // namespace

std::string_view HeaderBlockOf(std::string_view text) {
  for (size_t lf = text.find('\n'); lf != std::string_view::npos; lf = text.find('\n', lf + 1)) {
    const size_t left = text.size() - lf;
    if (left > 1 && text[lf + 1] == '\n') return text.substr(0, lf + 1);
    // For "A: b\r\n\r\nbody" the LF at 5 matches, and the first 6 bytes are returned.
    if (left > 2 && text[lf + 1] == '\r' && text[lf + 2] == '\n') return text.substr(0, lf + 1);
  }
  return AsText(text);
}

std::vector<HeaderFieldView> ScanHeaderFields(std::string_view block) {
  const std::string_view text = AsText(block);
  std::vector<HeaderFieldView> fields;
  // Room for the fields of a usual header at once, whatever the block's size.
  fields.reserve(kUsualFields);
  size_t line = 0;
  while (line < text.size() && !(text[line] == '\r' && line + 1 < text.size() && text[line + 1] == '\n')) {
    // FieldEnd already takes in folded lines, so this branch is reached only when the block itself
    // begins with them.
    if (IsContinuation(text[line])) {
      line = NextLine(text, line);
      continue;
    }
    // The search runs past the end of the line, so "x\r\nA: b" yields the name "x\r\nA".
    const size_t colon = text.find(':', line);
    if (colon == std::string_view::npos) break;
    const size_t end = FieldEnd(text, colon + 1);
    fields.push_back({Trimmed(text.substr(line, colon - line)), Trimmed(text.substr(colon + 1, end - colon - 1))});
    line = end;
  }
  return fields;
}

bool FindHeaderField(std::string_view block, std::string_view name, std::string_view& value, size_t* end) {
  value = {};
  const std::string_view text = AsText(block);
  if (text.empty() || name.empty()) return false;
  for (size_t line = 0; line < text.size() && text[line] != '\r' && text[line] != '\n';
       line = NextLine(text, line)) {
    if (IsContinuation(text[line]) || !NameMatches(text, line, name)) continue;
    const size_t begin = line + name.size() + 1;
    const size_t stop = FieldEnd(text, begin);
    value = Trimmed(text.substr(begin, stop - begin));
    // Written only on success; after a failed lookup the caller's old offset remains.
    if (end) *end = stop;
    return true;
  }
  return false;
}

bool FindLastHeaderField(std::string_view block, std::string_view name, std::string_view& value) {
  const std::string_view text = AsText(block);
  size_t position = 0;
  if (!FindHeaderField(text, name, value, &position)) return false;
  std::string_view next;
  size_t nextEnd = 0;
  while (position < text.size() && text[position] != '\r' && text[position] != '\n' &&
         FindHeaderField(text.substr(position), name, next, &nextEnd)) {
    value = next;
    if (nextEnd == 0) break;
    // nextEnd counts from the start of the shortened view, so it is added to position, not
    // assigned.
    position += nextEnd;
  }
  return true;
}

}  // namespace qp::message
