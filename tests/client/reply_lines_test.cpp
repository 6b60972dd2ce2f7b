// Splitting IMAP4 reply lines, literal markers, names and addresses.
#include "client/reply_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qp::client {
namespace {

using Tokens = std::vector<std::string>;

Tokens Split(const char* text) {
  // The vector goes in non-empty, so a splitter that only appended would leave "stale" in front
  // and fail. The empty and null rows expect no tokens, so clearing must happen even without text.
  Tokens tokens{"stale"};
  // Opening and closing characters pair by position, and a space splits only outside a pair.
  // Nesting counts: "((a) b)" stays one token, while the lone ")" in "x) y" is plain text.
  SplitBracketed(text, tokens, "(\"", ")\"", " ");
  return tokens;
}

TEST(SplitBracketed, Table) {
  struct Row {
    const char* text;
    Tokens tokens;
  } rows[] = {
      {"* LIST (\\HasNoChildren) \"/\" \"INBOX\"", {"*", "LIST", "(\\HasNoChildren)", "\"/\"", "\"INBOX\""}},
      {"* LIST ((a) b) x", {"*", "LIST", "((a) b)", "x"}},
      {"\"ab\"c d", {"\"ab\"c d"}},
      {"a  b\r\n", {"a", "b"}},
      {"x) y", {"x)", "y"}},
      {"* LSUB () \".\" \"Sent Items\"", {"*", "LSUB", "()", "\".\"", "\"Sent Items\""}},
      {"", {}},
      {nullptr, {}},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(Split(r.text), r.tokens) << (r.text ? r.text : "(null)");
  }
}

TEST(HasLiteralMarker, Table) {
  struct Row {
    const char* line;
    bool marker;
    LONG position;
  } rows[] = {
      {"* LIST () \"/\" {12}", true, 14}, {"{1}", true, 0}, {"x {}", false, -1},
      {"x {1a}", false, -1},              {"x {12} ", false, -1}, {"no marker", false, -1},
  };
  for (const Row& r : rows) {
    // Rows without a marker expect -1 afterwards. Otherwise it is the zero-based offset of the
    // brace: 14 characters precede "{12}" in the first row.
    LONG position = -1;
    EXPECT_EQ(HasLiteralMarker(r.line, &position), r.marker) << r.line;
    EXPECT_EQ(position, r.position) << r.line;
  }
}

TEST(ParseNameAddress, Table) {
  struct Row {
    const char* text;
    const char* name;
    const char* address;
  } rows[] = {
      {"=?utf-8?B?SsO8cmdlbg==?= <juergen@example.com>", "J\xC3\xBCrgen", "juergen@example.com"},
      {"someone@example.com", "", "someone@example.com"},
      {"\\\"Smith, Ann\\\" <ann@example.com>", "Smith, Ann", "ann@example.com"},
      {"\"Bob\" <\"bob@example.com\">", "Bob", "bob@example.com"},
  };
  for (const Row& r : rows) {
    // Both start non-empty, so the address-only row passes only if the name is cleared.
    std::string name = "x", address = "y";
    ParseNameAddress(r.text, name, address, 65001);
    EXPECT_EQ(name, r.name) << r.text;
    EXPECT_EQ(address, r.address) << r.text;
  }
}

}  // namespace
}  // namespace qp::client
