// Texts that go into IMAP4 command lines and names that come back.
#include "client/imap_command_text.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/com/oleauto.h"
#include "platform/sys/lasterror.h"

namespace qp::client {
namespace {

using namespace std::string_literals;

// Feeds tables of text through the IMAP quoting helpers: each text either comes back as a quoted
// string or is refused with last error 87 and an untouched output. Accepted texts are unquoted
// again to close the round trip, and BSTR text is converted to UTF-8 under the same refusal.
TEST(ImapCommandText, QuotedEscapesOrRefuses) {
  struct Row {
    std::string text;
    const char* quoted;  // null: refused
  } rows[] = {
      {"INBOX", "\"INBOX\""},
      {"", "\"\""},
      {"Sent Items", "\"Sent Items\""},
      {"a\\b", "\"a\\\\b\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"&AOQ-rger", "\"&AOQ-rger\""},
      {"x\r\nA0002 DELETE INBOX", nullptr},
      {"x\n", nullptr},
      {"x\r", nullptr},
      {"x\0y"s, nullptr},
  };
  for (const Row& r : rows) {
    // Cleared for each row, so the 87 read after a refusal cannot be left over from an earlier
    // row.
    qp::sys::SetLastError(0);
    std::string out = "prefix ";
    bool ok = AppendQuoted(r.text, &out);
    EXPECT_EQ(ok, r.quoted != nullptr) << r.text;
    if (r.quoted) {
      EXPECT_EQ(out, "prefix "s + r.quoted);
      EXPECT_EQ(Quoted(r.text), r.quoted);
      // The answer's unquoting gives the text back.
      EXPECT_EQ(UnquoteImapString(r.quoted), r.text);
    } else {
      EXPECT_EQ(out, "prefix ");
      EXPECT_EQ(qp::sys::GetLastError(), 87u);
      EXPECT_EQ(Quoted(r.text), "");
    }
  }
}

TEST(ImapCommandText, Unquote) {
  struct Row {
    const char* token;
    const char* value;
  } rows[] = {
      {"INBOX", "INBOX"}, {"\"INBOX\"", "INBOX"}, {"\"\\\\\"", "\\"},   {"\"a\\\"b\"", "a\"b"},
      {"NIL", "NIL"},     {"\"open", "open"},     {"\"x\\", "x\\"},      {"\"\"", ""},
  };
  for (const Row& r : rows) EXPECT_EQ(UnquoteImapString(r.token), r.value) << r.token;
}

TEST(ImapCommandText, AtomAndNil) {
  EXPECT_TRUE(IsImapAtom("\\Seen") == false);  // a flag with its backslash is no atom
  EXPECT_TRUE(IsImapAtom("Seen"));
  EXPECT_TRUE(IsImapAtom("1:*") == false);
  EXPECT_TRUE(IsImapAtom("1:5,7"));
  for (const char* bad : {"", "a b", "a(b", "a)", "{5}", "a%", "x]", "a\"", "\x7f", "\xc3\xa4"})
    EXPECT_FALSE(IsImapAtom(bad)) << bad;
  EXPECT_TRUE(IsImapNil("NIL"));
  EXPECT_TRUE(IsImapNil("nil"));
  // Only the bare word is NIL; in quotes it is a string of those three letters.
  EXPECT_FALSE(IsImapNil("\"NIL\""));
  EXPECT_FALSE(IsImapNil("N"));
}

TEST(ImapCommandText, BstrWithHiddenBreaks) {
  const char16_t text[] = u"ok\0\r\nA2 DELETE x";
  // The explicit length carries the text past its embedded NUL; SysAllocString would stop after
  // "ok" and lose the line break this case is about.
  BSTR hidden = SysAllocStringLen(text, sizeof(text) / sizeof(text[0]) - 1);
  BSTR plain = SysAllocString(u"M\u00e4rz");
  std::string out = "stale";
  EXPECT_FALSE(BstrCommandText(hidden, &out));
  EXPECT_EQ(qp::sys::GetLastError(), 87u);
  EXPECT_TRUE(BstrCommandText(plain, &out));
  EXPECT_EQ(out, "M\xc3\xa4rz");
  // A null BSTR counts as empty text, and the output is replaced, not appended to.
  EXPECT_TRUE(BstrCommandText(nullptr, &out));
  EXPECT_EQ(out, "");
  SysFreeString(hidden);
  SysFreeString(plain);
}

}  // namespace
}  // namespace qp::client
