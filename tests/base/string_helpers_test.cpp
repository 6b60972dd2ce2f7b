/*
 * Runs each string helper over a table of inputs and exact results, with null, empty and unmatched
 * input among the rows. Helpers that change their argument get a copy of the row's text, and the
 * tests look at that copy afterwards. The tables therefore also record what a call leaves behind
 * when it finds nothing or fails.
 */
#include "base/string_helpers.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

// With a non-empty set, zeros at the ends go too, even if not listed: "\0\0a\0" with set "x" gives
// "a". A null or empty set trims nothing.
TEST(StringHelpers, TrimChars) {
  const struct {
    std::string text;
    const char* set;
    std::string result;
  } cases[] = {
      {"  a b \r\n", " \r\n\t", "a b"},
      {" \r\n\t \t", " \r\n\t", ""},
      {"[x]", "[]", "x"},
      {"==a=b==", "=", "a=b"},
      {"name;\t", " \r\n\t;", "name"},
      {"  a  ", nullptr, "  a  "},
      {"  a  ", "", "  a  "},
      {"\0\0a\0"s, "x", "a"},
      {"", " ", ""},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    // The result is returned and also left in the argument.
    EXPECT_EQ(TrimChars(text, c.set), c.result) << '"' << c.text << '"';
    EXPECT_EQ(text, c.result);
  }
}

// The search goes on behind the inserted text, so "aaa" with "a" to "aa" ends at six letters
// instead of growing forever. An empty or null search text, or a null replacement, changes
// nothing.
TEST(StringHelpers, ReplaceString) {
  const struct {
    std::string text;
    const char* find;
    const char* replacement;
    bool all;
    std::string result;
  } cases[] = {
      {"aaa", "a", "aa", true, "aaaaaa"},
      {"aaa", "a", "aa", false, "aaaa"},
      {"a.b.c", ".", "", true, "abc"},
      {"abcabc", "bc", "X", false, "aXabc"},
      {"abab", "aba", "-", true, "-b"},
      {"\r\n.\r\n", "\r\n.", "\r\n..", true, "\r\n..\r\n"},
      {"abc", "x", "y", true, "abc"},
      {"abc", "", "y", true, "abc"},
      {"abc", nullptr, "y", true, "abc"},
      {"abc", "b", nullptr, true, "abc"},
      {"", "a", "b", true, ""},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    ReplaceString(text, c.find, c.replacement, c.all);
    EXPECT_EQ(text, c.result) << c.text << " / " << (c.find ? c.find : "null");
  }
}

// Either quote sign hides the other until it closes: in a'b";c';d the double quote is plain text,
// the semicolon at 4 is quoted and the one at 7 is found. A quote left open hides the rest.
TEST(StringHelpers, FindUnquotedChar) {
  const struct {
    const char* text;
    char c;
    int offset;  // -1: null
  } cases[] = {
      {"a\"b;c\";d", ';', 6},
      {"a\"b;c", ';', -1},
      {"a'b;c';d", ';', 6},
      {"a'b\";c';d", ';', 7},
      {"a;b", ';', 1},
      {"abc", ';', -1},
      {"a\"b;c\"", ';', -1},
      {"\"x\";", ';', 3},
      {"", ';', -1},
      {nullptr, ';', -1},
  };
  for (const auto& c : cases) {
    const char* hit = FindUnquotedChar(c.text, c.c);
    if (c.offset < 0)
      EXPECT_EQ(hit, nullptr) << (c.text ? c.text : "null");
    else
      EXPECT_EQ(hit, c.text + c.offset) << c.text;
  }
}

TEST(StringHelpers, ReadLine) {
  const struct {
    const char* text;
    bool ok;
    std::string line;
  } cases[] = {
      {"ab\r\ncd", true, "ab\r\n"},
      {"\nrest", true, "\n"},
      {"no line feed", false, ""},
      {"", false, ""},
      {nullptr, false, ""},
  };
  for (const auto& c : cases) {
    std::string line = "old";
    DWORD length = 99;
    EXPECT_EQ(ReadLine(c.text, line, &length), c.ok);
    EXPECT_EQ(line, c.line);
    // On failure the line is emptied but the length stays untouched, hence the 99.
    EXPECT_EQ(length, c.ok ? c.line.size() : 99u);
  }
  // The length argument may be left out.
  std::string line;
  EXPECT_TRUE(ReadLine("x\n", line));
}

TEST(StringHelpers, HexCharToNibble) {
  const struct {
    char c;
    int value;
  } cases[] = {{'0', 0}, {'9', 9}, {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15}, {'g', 16}};
  // 16, one above the largest digit, marks a character that is not hexadecimal.
  for (const auto& c : cases) EXPECT_EQ(HexCharToNibble(c.c), c.value) << c.c;
}

}  // namespace
