// Reading and editing fields of a raw header block, and splitting addresses.
#include "base/header_fields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/header_addresses.h"

namespace {

// Names match without regard to case, and a value keeps the line breaks of its continuation lines;
// unfolding is left to the word decoder.
TEST(GetHeaderField, FindsByNameWithContinuationLines) {
  const char* header = "Subject: a\r\n b\r\nX: y\r\n\r\nSubject: body";
  std::string value = "stale";
  EXPECT_TRUE(GetHeaderField(header, "subject", value));
  EXPECT_EQ(value, "a\r\n b");
  // The last argument is a zero-based count of matches to skip. Index 1 asks for a second Subject,
  // and the one in the text stands behind the empty line that ends the header.
  EXPECT_FALSE(GetHeaderField(header, "subject", value, nullptr, nullptr, 1))
      << "body never searched";
  // A failed search clears the value, so text from an earlier call cannot be taken for a result.
  EXPECT_EQ(value, "");

  // The whole name up to the colon has to match, so "To-Do" does not answer for "To".
  EXPECT_TRUE(GetHeaderField("To-Do: x\r\nTo: y\r\n\r\n", "To", value));
  EXPECT_EQ(value, "y");
  EXPECT_TRUE(GetHeaderField("Cc: a\r\nCc: b\r\n\r\n", "Cc", value, nullptr, nullptr, 1));
  EXPECT_EQ(value, "b");
  EXPECT_FALSE(GetHeaderField("To : y\r\n", "To", value)) << "no blank before the colon";
  EXPECT_TRUE(GetHeaderField("A: 1\r\nB:   two words  ", "b", value)) << "last field without LF";
  EXPECT_EQ(value, "two words");
  EXPECT_FALSE(GetHeaderField("A: 1\r\n\nB: 2\r\n", "B", value)) << "a bare LF line ends it too";
  EXPECT_FALSE(GetHeaderField(nullptr, "A", value));
  EXPECT_FALSE(GetHeaderField("A: 1", "", value));
  EXPECT_FALSE(GetHeaderField("X: 1\r\n A: 2\r\n", "A", value)) << "continuations are no fields";
}

TEST(GetHeaderField, ReportsOffsets) {
  const char* header = "A: 1\r\nB: 2\r\n\r\n";
  std::string value;
  DWORD end = 0;
  DWORD start = 0;
  // The start is the offset of the field's name and the end lies just past its line break: "A: 1"
  // with CR LF takes 6 bytes, and the second field takes the next 6, up to 12.
  EXPECT_TRUE(GetHeaderField(header, "B", value, &end, &start));
  EXPECT_EQ(start, 6u);
  EXPECT_EQ(end, 12u);
}

TEST(GetHeaderFieldAt, ByPosition) {
  const char* header = "A: 1\r\nB: 2\r\n\tmore\r\nC: 3\r\n\r\nD: 4";
  std::string name, value;
  DWORD end = 0;
  // Positions start at 0, and a continuation line belongs to the field above it. The end offset
  // covers that line too: 6 + 6 + 7 = 19.
  EXPECT_TRUE(GetHeaderFieldAt(header, name, value, 1, &end));
  EXPECT_EQ(name, "B");
  EXPECT_EQ(value, "2\r\n\tmore");
  EXPECT_EQ(end, 19u);
  EXPECT_TRUE(GetHeaderFieldAt(header, name, value, 2));
  EXPECT_EQ(name, "C");
  // The fourth line that looks like a field lies behind the empty line, so position 3 does not
  // exist and both outputs are cleared.
  EXPECT_FALSE(GetHeaderFieldAt(header, name, value, 3));
  EXPECT_EQ(name, "");
  EXPECT_EQ(value, "");
  EXPECT_FALSE(GetHeaderFieldAt("A: 1\r\nB: 2\r\n\r\n", name, value, 2));
}

TEST(HeaderValues, MainValueAndParameters) {
  std::string out;
  // The main value runs up to the first semicolon and loses the blanks around it.
  EXPECT_TRUE(GetHeaderMainValue(" text/html ; charset=x", out));
  EXPECT_EQ(out, "text/html");
  EXPECT_TRUE(GetHeaderMainValue("text/plain", out));
  EXPECT_EQ(out, "text/plain");
  EXPECT_FALSE(GetHeaderMainValue(nullptr, out));

  struct Case {
    const char* value;
    const char* name;
    bool found;
    const char* out;
  } cases[] = {
      {"text/plain; charset=\"utf-8\"", "charset", true, "utf-8"},
      {"application/pdf; filename=a.pdf", "name", false, ""},
      {"multipart/mixed;\r\n\tboundary=xyz", "boundary", true, "xyz"},
      {"multipart/mixed;\r\n\tBOUNDARY = \"a b;c\"", "boundary", true, "a b;c"},
      {"a/b; x=1; name=\"f.txt\"; y=2", "name", true, "f.txt"},
      {"a/b; namex=1; name=2", "name", true, "2"},
      {"a/b; name=", "name", true, ""},
      {"name=main", "name", false, ""},  // the main value is never a parameter
      {"a/b; name", "name", false, ""},
  };
  for (const Case& c : cases) {
    // The old content shows that a parameter that is not found empties the result. The return
    // value is what tells this apart from "name=", which is found with an empty value.
    out = "stale";
    // Parameter names match whole and without regard to case, so "filename" and "namex" do not
    // answer for "name". Quotes are taken off the result, and a semicolon inside them does not end
    // the value.
    EXPECT_EQ(GetHeaderParameter(c.value, c.name, out), c.found) << c.value;
    EXPECT_EQ(out, c.out) << c.value;
  }
  EXPECT_FALSE(GetHeaderParameter(nullptr, "a", out));
  out = "a/b; c=\"d\"";
  // Source and destination share one buffer here, so the decoder must finish reading the text
  // before it changes the string.
  EXPECT_TRUE(GetHeaderParameter(out.c_str(), "c", out));
  EXPECT_EQ(out, "d") << "the result may be the value's own string";
  out = "a/b; c=d";
  EXPECT_TRUE(GetHeaderMainValue(out.c_str(), out));
  EXPECT_EQ(out, "a/b");
  EXPECT_FALSE(GetHeaderParameter("a; b=1", "", out));
}

TEST(HeaderValues, SplitHeaderValueOneByOne) {
  std::string name, value;
  const char* text = "name=\"a;b\"; size=3";
  // One call takes the piece up to the next semicolon outside quotes and returns the position
  // behind it, or null after the last piece. Unlike GetHeaderParameter, it leaves the quotes in
  // the value.
  const char* next = SplitHeaderValue(text, name, value);
  EXPECT_EQ(name, "name");
  EXPECT_EQ(value, "\"a;b\"");
  ASSERT_NE(next, nullptr);
  EXPECT_STREQ(next, " size=3");
  EXPECT_EQ(SplitHeaderValue(next, name, value), nullptr);
  EXPECT_EQ(name, "size");
  EXPECT_EQ(value, "3");
  EXPECT_STREQ(SplitHeaderValue("x=\"a\\\";b\"; y", name, value), " y");
  EXPECT_EQ(value, "\"a\\\";b\"") << "an escaped quote does not close";
  // A piece without an equals sign has no name, so its trimmed text is handed out as the value.
  EXPECT_EQ(SplitHeaderValue(" attachment ", name, value), nullptr);
  EXPECT_EQ(name, "");
  EXPECT_EQ(value, "attachment");
  EXPECT_EQ(SplitHeaderValue("", name, value), nullptr);
}

TEST(HeaderBlock, AppendField) {
  struct Case {
    const char* block;
    const char* out;
  } cases[] = {
      {"From: a\r\n\r\nbody", "From: a\r\nX-A: 1\r\n\r\nbody"},
      {"From: a", "From: a\r\nX-A: 1\r\n"},
      {"From: a\r\n", "From: a\r\nX-A: 1\r\n"},
      {"From: a\n\nbody", "From: a\nX-A: 1\r\n\nbody"},
      {"", "X-A: 1\r\n"},  // an empty block gets no leading line break
  };
  for (const Case& c : cases) {
    std::string block = c.block;
    // The trailing blank and line break of the value are dropped before the field gets its own CR
    // LF. The field goes in front of the empty line, and a last line without a break is closed
    // first. The added line ends in CR LF even in a block that uses bare LF.
    AppendHeaderField("X-A", "1 \r\n", block);
    EXPECT_EQ(block, c.out) << c.block;
  }
}

TEST(HeaderBlock, RemoveField) {
  std::string block = "X: 1\r\nY: 2\r\nX: 3\r\n\t4\r\n\r\nX: body";
  // With true each match in the header goes, together with its continuation lines, but the same
  // name in the body stays. With false the removal stops after the first match.
  RemoveHeaderField("x", block, true);
  EXPECT_EQ(block, "Y: 2\r\n\r\nX: body");
  block = "X: 1\r\nY: 2\r\nX: 3\r\n";
  RemoveHeaderField("X", block, false);
  EXPECT_EQ(block, "Y: 2\r\nX: 3\r\n");
  block = "Y: 2\r\nX: 3";
  RemoveHeaderField("X", block, true);
  EXPECT_EQ(block, "Y: 2\r\n");
  block = "X-Y: 1\r\nX: 2";
  RemoveHeaderField("X", block, true);
  EXPECT_EQ(block, "X-Y: 1\r\n");
  // Neighbouring matches are the hard case: once a field is cut out, the next one starts at the
  // same offset, so moving on before searching again would skip it.
  block = "X: 1\r\nX: 2\r\nX: 3";
  RemoveHeaderField("X", block, true);
  EXPECT_EQ(block, "");
}

TEST(HeaderBlock, FindEnd) {
  const char* text = "A: 1\r\nB: 2\r\n\r\nbody";
  // The two finders differ in where they point: FindHeaderEnd gives the start of the empty line,
  // here offset 12, and FindHeaderEndCrLf the line break that closes the last field, here offset
  // 10. With bare LF these become 10 and 9.
  EXPECT_EQ(FindHeaderEnd(text), text + 12);
  EXPECT_EQ(FindHeaderEndCrLf(text), text + 10);
  const char* bare = "A: 1\nB: 2\n\nbody";
  EXPECT_EQ(FindHeaderEnd(bare), bare + 10);
  EXPECT_EQ(FindHeaderEndCrLf(bare), bare + 9);
  // A block whose last field is closed but that has no empty line after it has no end to report.
  EXPECT_EQ(FindHeaderEnd("A: 1\r\nB: 2\r\n"), nullptr);
  EXPECT_EQ(FindHeaderEndCrLf("A: 1"), nullptr);
  std::string editable = "A: 1\r\n\r\n";
  EXPECT_EQ(FindHeaderEnd(editable.data()), editable.data() + 6);
}

TEST(Addresses, ParseAddress) {
  struct Case {
    const char* text;
    const char* name;
    const char* address;
  } cases[] = {
      {"\"Doe, Jane\" <jane@example.org>", "Doe, Jane", "jane@example.org"},
      {"jane@example.org", "jane@example.org", "jane@example.org"},
      {" <jane@example.org> ", "jane@example.org", "jane@example.org"},
      {"'Jane' <'jane@example.org'>", "Jane", "jane@example.org"},
      {"=?utf-8?Q?J=C3=B6rg?= <j@example.org>", "J\xC3\xB6rg", "j@example.org"},
      {"a <b> <c@d>", "a <b", "c@d"},
  };
  for (const Case& c : cases) {
    std::string name, address;
    // The last "<" opens the address and the text before it gives the name, which is why "a <b>
    // <c@d>" yields c@d. Without a name the address serves as both. 65001 is the code page of
    // UTF-8, and the last argument turns on decoding of encoded words.
    ParseAddress(c.text, name, address, 65001, true);
    EXPECT_EQ(name, c.name) << c.text;
    EXPECT_EQ(address, c.address) << c.text;
  }
  std::string name, address;
  ParseAddress("=?utf-8?Q?J=C3=B6rg?= <j@example.org>", name, address, 65001, false);
  EXPECT_EQ(name, "=?utf-8?Q?J=C3=B6rg?=");
  name = "Jane <j@example.org>";
  // The name is both source and destination, so the address has to be taken from the text before
  // the name is overwritten.
  ParseAddress(name.c_str(), name, address, 65001, true);
  EXPECT_EQ(name, "Jane");
  EXPECT_EQ(address, "j@example.org");
}

TEST(Addresses, SplitAddressList) {
  std::vector<std::string> list = {"stale"};
  // Comma and semicolon both separate, but not inside quotes, so "Doe, Jane" stays one entry. The
  // separator at the end adds no empty entry, and the old content of the list is dropped.
  SplitAddressList("\"Doe, Jane\" <jane@example.org>, bob@example.org;", list);
  EXPECT_EQ(list,
            (std::vector<std::string>{"\"Doe, Jane\" <jane@example.org>", "bob@example.org"}));
  // Entries that hold nothing but blanks and an empty pair of angle brackets are left out.
  SplitAddressList(" <> ,  <>; ", list);
  EXPECT_TRUE(list.empty());
  SplitAddressList("a@b; c@d\r\n\t, e@f", list);
  EXPECT_EQ(list, (std::vector<std::string>{"a@b", "c@d", "e@f"}));
  SplitAddressList(nullptr, list);
  EXPECT_TRUE(list.empty());
}

TEST(ReplaceChar, EveryOccurrence) {
  std::string text = "a/b/c";
  ReplaceChar(text, '/', '\\');
  EXPECT_EQ(text, "a\\b\\c");
}

}  // namespace
