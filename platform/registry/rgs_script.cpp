/*
 * Turns .rgs text into a tree of root keys and nested items in one pass, with one token of
 * lookahead. ParseRgs runs a Parser, whose Script, Body and Item methods pull tokens from a Lexer
 * that puts in the %NAME% replacements as it reads. The first error ends the parse and travels up
 * as false. Roots finished before the error stay in the output, so the result counts only when
 * ParseRgs returns true.
 */
#include "platform/registry/rgs_script.h"

#include "platform/registry/key_names.h"

namespace qp::registry {
namespace {

// The kind keeps quoted text apart from syntax: a quoted '{' or 'Delete' is a plain name, because
// Is and IsPunct match bare words only.
struct Token {
  enum Kind { kEnd, kWord, kQuoted } kind = kEnd;
  std::u16string text;
  bool Is(std::u16string_view word) const { return kind == kWord && NamesEqual(text, word); }
  bool IsPunct(char16_t c) const { return kind == kWord && text.size() == 1 && text[0] == c; }
  bool IsName() const {
    return kind == kQuoted || (kind == kWord && !IsPunct(u'{') && !IsPunct(u'}') && !IsPunct(u'='));
  }
};

bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

class Lexer {
 public:
  Lexer(std::u16string_view text, const Replacements& replacements)
      : text_(text), replacements_(replacements) {}

  // False on a malformed token (open quote, unknown or open %NAME%).
  bool Next(Token* token) {
    // A token that Peek has read is handed out first, so looking ahead never loses or reorders
    // one.
    if (peeked_) {
      *token = std::move(*peeked_);
      peeked_.reset();
      return true;
    }
    while (at_ < text_.size() && IsSpace(text_[at_])) ++at_;
    token->text.clear();
    if (at_ == text_.size()) {
      token->kind = Token::kEnd;
      return true;
    }
    if (text_[at_] == u'\'') {
      token->kind = Token::kQuoted;
      return ReadQuoted(&token->text);
    }
    token->kind = Token::kWord;
    // Braces and = do not end a word, so CLSID{ is a single name and punctuation has to stand
    // apart. White space that comes from a replacement stays inside the word.
    while (at_ < text_.size() && !IsSpace(text_[at_]) && text_[at_] != u'\'') {
      if (!ReadChar(&token->text)) return false;
    }
    return true;
  }

  // The pointer leads into peeked_ and is good only until the next call of Next, which empties it.
  bool Peek(const Token** token) {
    if (!peeked_) {
      Token next;
      if (!Next(&next)) return false;
      peeked_ = std::move(next);
    }
    *token = &*peeked_;
    return true;
  }

 private:
  bool ReadQuoted(std::u16string* out) {
    ++at_;
    while (at_ < text_.size()) {
      if (text_[at_] == u'\'') {
        // A doubled quote is tested before the closing one: 'it''s' reads as it's.
        if (at_ + 1 < text_.size() && text_[at_ + 1] == u'\'') {
          out->push_back(u'\'');
          at_ += 2;
          continue;
        }
        ++at_;
        return true;
      }
      if (!ReadChar(out)) return false;
    }
    return false;  // no closing quote
  }

  // One character, or a whole %NAME% replacement.
  bool ReadChar(std::u16string* out) {
    if (text_[at_] != u'%') {
      out->push_back(text_[at_++]);
      return true;
    }
    // The search runs to the end of the script, past quotes and lines, so a lone % takes
    // everything up to the next % as its name, which fails unless a replacement matches.
    size_t close = text_.find(u'%', at_ + 1);
    if (close == std::u16string_view::npos) return false;
    std::u16string_view name = text_.substr(at_ + 1, close - at_ - 1);
    at_ = close + 1;
    if (name.empty()) {
      out->push_back(u'%');
      return true;
    }
    for (const auto& [key, value] : replacements_) {
      if (NamesEqual(key, name)) {
        out->append(value);  // literal text: quotes in it stay quotes
        return true;
      }
    }
    return false;
  }

  std::u16string_view text_;
  const Replacements& replacements_;
  size_t at_ = 0;
  std::optional<Token> peeked_;
};

// Reads decimal, or hex after 0x. A bare 0x is too short for the prefix test, is read as decimal
// and fails at the x; empty text fails too. *number is set only on success.
bool ParseNumber(const std::u16string& text, DWORD* number) {
  size_t at = 0;
  unsigned base = 10;
  if (text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) {
    base = 16;
    at = 2;
  }
  if (at == text.size()) return false;
  unsigned long long value = 0;
  for (; at < text.size(); ++at) {
    char16_t c = text[at];
    unsigned digit = c >= u'0' && c <= u'9'   ? c - u'0'
                     : c >= u'a' && c <= u'f' ? c - u'a' + 10
                     : c >= u'A' && c <= u'F' ? c - u'A' + 10
                                              : 99;
    if (digit >= base) return false;
    value = value * base + digit;
    // Checked after each digit, so the 64-bit value cannot overflow before the limit is noticed.
    if (value > 0xFFFFFFFFull) return false;
  }
  *number = static_cast<DWORD>(value);
  return true;
}

class Parser {
 public:
  Parser(std::u16string_view script, const Replacements& replacements)
      : lexer_(script, replacements) {}

  bool Script(std::vector<RgsRoot>* roots) {
    Token token;
    while (lexer_.Next(&token) && token.kind != Token::kEnd) {
      RgsRoot root;
      if (!RootKey(token, &root.key) || !Expect(u'{') || !Body(&root.items)) return false;
      roots->push_back(std::move(root));
    }
    // The loop also stops when Next fails, but by then the token's kind is a word or quoted text,
    // so only the real end of the script passes. An empty script is valid.
    return token.kind == Token::kEnd;
  }

 private:
  static bool RootKey(const Token& token, HKEY* key) {
    static const struct {
      const char16_t* shortName;
      const char16_t* longName;
      HKEY key;
    } kRoots[] = {{u"HKCR", u"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
                  {u"HKCU", u"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
                  {u"HKLM", u"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE}};
    for (const auto& root : kRoots) {
      if (token.Is(root.shortName) || token.Is(root.longName)) {
        *key = root.key;
        return true;
      }
    }
    return false;
  }

  bool Expect(char16_t punct) {
    Token token;
    return lexer_.Next(&token) && token.IsPunct(punct);
  }

  // Items up to the closing brace.
  bool Body(std::vector<RgsItem>* items) {
    Token token;
    while (lexer_.Next(&token)) {
      if (token.IsPunct(u'}')) return true;
      RgsItem item;
      // The end of the script inside a body means a missing closing brace.
      if (token.kind == Token::kEnd || !Item(std::move(token), &item)) return false;
      items->push_back(std::move(item));
    }
    return false;
  }

  bool Item(Token token, RgsItem* item) {
    static const struct {
      const char16_t* word;
      bool RgsItem::*flag;
    } kModifiers[] = {{u"NoRemove", &RgsItem::noRemove},
                      {u"ForceRemove", &RgsItem::forceRemove},
                      {u"Delete", &RgsItem::deleteKey}};
    // Takes modifiers in any order and number, reading on until a token is none of them. A key
    // with a modifier's name must be quoted.
    for (bool more = true; more;) {
      more = false;
      for (const auto& modifier : kModifiers) {
        if (token.Is(modifier.word)) {
          item->*modifier.flag = true;
          more = true;
        }
      }
      if (more && !lexer_.Next(&token)) return false;
    }
    const bool flagged = item->noRemove || item->forceRemove || item->deleteKey;
    // After a modifier, val is an ordinary key name: NoRemove val describes a key called val.
    if (token.Is(u"val") && !flagged) {
      item->isValue = true;
      if (!lexer_.Next(&token) || !token.IsName()) return false;
      item->name = std::move(token.text);
      item->data.emplace();
      return Expect(u'=') && Data(&*item->data);
    }
    if (!token.IsName()) return false;
    item->name = std::move(token.text);
    const Token* next = nullptr;
    // The default value and the body are both optional, so the next token is only looked at; it
    // may be the next sibling or the parent's closing brace.
    if (!lexer_.Peek(&next)) return false;
    if (next->IsPunct(u'=')) {
      lexer_.Next(&token);
      item->data.emplace();
      // Data has consumed tokens, so next must be fetched again before the test for a body.
      if (!Data(&*item->data) || !lexer_.Peek(&next)) return false;
    }
    if (next->IsPunct(u'{')) {
      lexer_.Next(&token);
      return Body(&item->children);
    }
    return true;
  }

  bool Data(RgsData* data) {
    Token kind, value;
    if (!lexer_.Next(&kind) || !lexer_.Next(&value)) return false;
    if (kind.Is(u"s") && value.kind == Token::kQuoted) {
      data->type = REG_SZ;
      data->text = std::move(value.text);
      return true;
    }
    // A number may be bare or quoted: d '0x10' gives 16. Text after s must be quoted.
    if (kind.Is(u"d") && value.IsName()) {
      data->type = REG_DWORD;
      return ParseNumber(value.text, &data->number);
    }
    return false;
  }

  Lexer lexer_;
};

}  // namespace

bool ParseRgs(std::u16string_view script, const Replacements& replacements,
              std::vector<RgsRoot>* roots) {
  roots->clear();
  return Parser(script, replacements).Script(roots);
}

}  // namespace qp::registry
