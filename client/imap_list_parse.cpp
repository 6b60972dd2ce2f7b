#include "client/imap_list_parse.h"

#include <cstdint>

#include "client/imap_command_text.h"

namespace qp::client {
namespace {

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// A cursor over the answer; every read fails rather than run past the end.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  bool AtEnd() const { return pos_ >= text_.size(); }
  size_t Position() const { return pos_; }
  void SetPosition(size_t pos) { pos_ = pos; }

  bool Expect(char c) {
    if (AtEnd() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }

  // Characters up to (not including) the first of stops, CR or LF.
  std::string_view Word(std::string_view stops) {
    size_t start = pos_;
    while (!AtEnd() && stops.find(text_[pos_]) == std::string_view::npos && text_[pos_] != '\r' &&
           text_[pos_] != '\n')
      ++pos_;
    return text_.substr(start, pos_ - start);
  }

  // A quoted string, escapes resolved; the opening quote is next.
  bool Quoted(std::string* out) {
    size_t start = pos_;
    if (!Expect('"')) return false;
    while (!AtEnd() && text_[pos_] != '"' && text_[pos_] != '\r' && text_[pos_] != '\n') {
      if (text_[pos_] == '\\') ++pos_;
      ++pos_;
    }
    if (!Expect('"')) return false;
    *out = UnquoteImapString(text_.substr(start, pos_ - start));
    return true;
  }

  // A literal "{n}" CR LF and n bytes; the "{" is next.
  bool Literal(std::string* out) {
    size_t count = 0;
    if (!LiteralCount(&count) || !Expect('\r') || !Expect('\n') || text_.size() - pos_ < count) return false;
    out->assign(text_.substr(pos_, count));
    pos_ += count;
    return true;
  }

  // A string, literal, atom or NIL (is_nil set). Atoms end at a blank.
  bool AString(std::string* out, bool* isNil) {
    *isNil = false;
    if (AtEnd()) return false;
    if (text_[pos_] == '"') return Quoted(out);
    if (text_[pos_] == '{') return Literal(out);
    std::string_view atom = Word(" ");
    if (atom.empty()) return false;
    *isNil = IsImapNil(atom);
    out->assign(atom);
    return true;
  }

  // Moves past the line break that ends the current line, past the bytes
  // of any literal announced on the way.
  void SkipLine() {
    while (!AtEnd()) {
      char c = text_[pos_];
      if (c == '\n') {
        ++pos_;
        return;
      }
      size_t count = 0;
      size_t at = pos_;
      if (c == '{' && LiteralCount(&count) && Expect('\r') && Expect('\n')) {
        pos_ = count < text_.size() - pos_ ? pos_ + count : text_.size();
        continue;
      }
      pos_ = at + 1;
    }
  }

 private:
  bool LiteralCount(size_t* count) {
    if (!Expect('{')) return false;
    size_t digits = 0;
    uint64_t value = 0;
    while (!AtEnd() && text_[pos_] >= '0' && text_[pos_] <= '9') {
      value = value * 10 + static_cast<uint64_t>(text_[pos_] - '0');
      if (value > text_.size()) value = text_.size() + 1;  // longer than the answer: fails later
      ++pos_;
      ++digits;
    }
    if (!AtEnd() && text_[pos_] == '+') ++pos_;
    if (digits == 0 || !Expect('}')) return false;
    *count = static_cast<size_t>(value);
    return true;
  }

  std::string_view text_;
  size_t pos_ = 0;
};

// "(flags)" as received.
bool ReadFlags(Cursor& cursor, std::string_view text, std::string* flags) {
  size_t start = cursor.Position();
  if (!cursor.Expect('(')) return false;
  cursor.Word(")");
  if (!cursor.Expect(')')) return false;
  flags->assign(text.substr(start, cursor.Position() - start));
  return true;
}

// One entry after "* LIST ": flags, delimiter, name.
bool ReadEntry(Cursor& cursor, std::string_view text, ImapListEntry* entry) {
  bool isNil = false;
  if (!ReadFlags(cursor, text, &entry->flags) || !cursor.Expect(' ')) return false;
  if (!cursor.AString(&entry->delimiter, &isNil) || !cursor.Expect(' ')) return false;
  if (isNil) entry->delimiter.clear();
  if (!cursor.AString(&entry->mailbox, &isNil)) return false;
  return true;
}

}  // namespace

std::vector<ImapListEntry> ParseListEntries(std::string_view data, std::string_view keyword) {
  std::vector<ImapListEntry> entries;
  Cursor cursor(data);
  while (!cursor.AtEnd()) {
    size_t lineStart = cursor.Position();
    ImapListEntry entry;
    bool untagged = cursor.Expect('*') && cursor.Expect(' ');
    if (untagged && EqualsNoCase(cursor.Word(" "), keyword) && cursor.Expect(' ') &&
        ReadEntry(cursor, data, &entry)) {
      entries.push_back(std::move(entry));
    } else {
      cursor.SetPosition(lineStart);
    }
    cursor.SkipLine();
  }
  return entries;
}

}  // namespace qp::client
