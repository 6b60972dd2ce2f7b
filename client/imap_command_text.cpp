/*
 * Checks and quotes texts for IMAP4 command lines and undoes the quoting in answers. AppendQuoted
 * and BstrCommandText test the whole text before they write any of it, so a refused text leaves no
 * part behind.
 */
#include "client/imap_command_text.h"

#include "base/line_breaks.h"
#include "base/string_convert.h"
#include "platform/com/oleauto.h"
#include "platform/sys/lasterror.h"

namespace qp::client {

bool IsCommandText(std::string_view text) {
  return !HasLineBreakOrNul(text);
}

bool IsImapAtom(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    // As unsigned values, bytes from 0x80 up fall under the upper limit, so non-ASCII text is no
    // atom.
    unsigned char u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7f) return false;
    if (std::string_view("(){%*\"\\]").find(c) != std::string_view::npos) return false;
  }
  return true;
}

bool AppendQuoted(std::string_view text, std::string* out) {
  if (!IsCommandText(text)) {
    qp::sys::SetLastError(kCommandTextRefused);
    return false;
  }
  out->reserve(out->size() + text.size() + 2);
  out->push_back('"');
  for (char c : text) {
    if (c == '\\' || c == '"') out->push_back('\\');
    out->push_back(c);
  }
  out->push_back('"');
  return true;
}

std::string Quoted(std::string_view text) {
  std::string out;
  AppendQuoted(text, &out);
  return out;
}

std::string UnquoteImapString(std::string_view token) {
  if (token.empty() || token.front() != '"') return std::string(token);
  std::string out;
  out.reserve(token.size());
  for (size_t i = 1; i < token.size(); ++i) {
    char c = token[i];
    if (c == '"') break;
    // The escaped character is taken whatever it is, so an escaped quote does not end the string;
    // a lone backslash at the very end is kept.
    if (c == '\\' && i + 1 < token.size()) c = token[++i];
    out.push_back(c);
  }
  return out;
}

bool BstrCommandText(BSTR text, std::string* out) {
  out->clear();
  if (!text) return true;
  if (HasLineBreakOrNul(std::u16string_view(text, SysStringLen(text)))) {
    qp::sys::SetLastError(kCommandTextRefused);
    return false;
  }
  *out = BstrToString(text, 65001);
  return true;
}

bool IsImapNil(std::string_view token) {
  // Setting bit 0x20 lowers an ASCII letter, and no other byte than the two cases of the letter
  // passes each test.
  return token.size() == 3 && (token[0] | 0x20) == 'n' && (token[1] | 0x20) == 'i' && (token[2] | 0x20) == 'l';
}

}  // namespace qp::client
