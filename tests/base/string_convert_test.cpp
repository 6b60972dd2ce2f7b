/*
 * Checks the conversions between multi-byte text and UTF-16 in each form they are offered: BSTRs,
 * malloc'd buffers, a resizable allocator and standard strings. The first tests fix the edge
 * cases, namely null, empty text, unknown pages, page 0 and embedded zeros. The last one runs a
 * Python script for sample texts with their encoded bytes, converts each sample both ways and
 * gathers the differences, so that one run reports them for all pages.
 */
#include "base/string_convert.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <sstream>

#include "platform/sys/codepage.h"
#include "tests/support/test_support.h"

namespace {

// A BSTR points past its length prefix, so only SysFreeString can release it.
struct BstrFree {
  void operator()(OLECHAR* s) const { SysFreeString(s); }
};
using Bstr = std::unique_ptr<OLECHAR, BstrFree>;

// Takes the length from the BSTR itself, so a zero inside the text would be kept and compared.
std::u16string Text(const Bstr& b) { return std::u16string(b.get(), SysStringLen(b.get())); }

// Only a null input gives a null BSTR. Empty text and an unknown page both give an allocated BSTR
// of length 0.
TEST(StringConvert, StringToBstrNullEmptyAndUnknownPages) {
  EXPECT_EQ(StringToBstr(nullptr, 65001), nullptr);
  Bstr empty(StringToBstr("", 65001));
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(SysStringLen(empty.get()), 0u);
  Bstr unknown(StringToBstr("abc", 12345));
  ASSERT_NE(unknown, nullptr);
  EXPECT_EQ(SysStringLen(unknown.get()), 0u);
  Bstr utf8(StringToBstr("a\xC3\xA9\xE2\x82\xAC", 65001));
  EXPECT_EQ(Text(utf8), u"a\u00E9\u20AC");
}

// StringToBstr's page 0 is the thread's ANSI page, BstrToString's the system's.
TEST(StringConvert, PageZeroUsesThreadAndSystemAnsiPages) {
  // Two different pages show which one each direction reads. Byte C0 is U+0410 in 1251 but another
  // letter in 1253, and U+03A9 exists in 1253 as D9 but not in 1251.
  qp::sys::SetACPForTesting(1253);
  qp::sys::SetThreadACPForTesting(1251);
  Bstr cyrillic(StringToBstr("\xC0", 0));
  EXPECT_EQ(Text(cyrillic), u"\u0410");
  EXPECT_EQ(BstrToString(u"\u03A9", 0), "\xD9");
  Bstr plain(StringToBstr("\xC0", 1252));
  EXPECT_EQ(Text(plain), u"\u00C0");
  // Set back to 0, so that later tests in this process do not run under these pages.
  qp::sys::SetThreadACPForTesting(0);
  qp::sys::SetACPForTesting(0);
}

TEST(StringConvert, BstrToStringEndsAtFirstNul) {
  // The explicit length 3 is what gets the inner zero into the BSTR.
  Bstr withNul(SysAllocStringLen(u"a\0b", 3));
  EXPECT_EQ(BstrToString(withNul.get(), 65001), "a");
  EXPECT_EQ(BstrToString(nullptr, 65001), "");
  EXPECT_EQ(BstrToString(u"", 65001), "");
  EXPECT_EQ(BstrToString(u"\u00E9", 12345), "");
  EXPECT_EQ(BstrToString(u"\u00E9", 28591), "\xE9");
}

TEST(StringConvert, RawBuffersAreNeverNull) {
  const struct {
    const char* text;
    UINT codePage;
    std::u16string wide;
  } cases[] = {
      {nullptr, 65001, u""}, {"", 65001, u""}, {"x", 12345, u""}, {"\xC3\xA9t\xC3\xA9", 65001, u"\u00E9t\u00E9"}};
  for (const auto& c : cases) {
    std::unique_ptr<char16_t, decltype(&std::free)> wide(MultiByteToWideBuf(c.text, c.codePage), std::free);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(std::u16string(wide.get()), c.wide);
    // A null text is tested as null in both directions, not as the empty buffer the first
    // conversion gave.
    const char16_t* source = c.text ? wide.get() : nullptr;
    std::unique_ptr<char, decltype(&std::free)> narrow(WideToMultiByteBuf(source, c.codePage), std::free);
    ASSERT_NE(narrow, nullptr);
    // Only the UTF-8 cases come back whole; the unknown page gives an empty string both ways.
    EXPECT_EQ(std::string(narrow.get()), c.codePage == 65001 && c.text ? c.text : "");
  }
}

TEST(StringConvert, UnicodeAllocatorIsResizedOnlyForConvertibleText) {
  Data::UnicodeAllocator buffer;
  // Length 5 serves as a marker: the three calls that have nothing to convert must leave it
  // standing.
  ASSERT_TRUE(buffer.Resize(5));
  MultiByteToUnicodeAllocator("", 65001, buffer);
  MultiByteToUnicodeAllocator(nullptr, 65001, buffer);
  MultiByteToUnicodeAllocator("abc", 12345, buffer);
  EXPECT_EQ(buffer.GetLength(), 5u);
  MultiByteToUnicodeAllocator("h\xC3\xA9", 65001, buffer);
  // The length counts units without the terminator, yet the next line reads the data up to a zero,
  // so one must follow.
  ASSERT_EQ(buffer.GetLength(), 2u);
  EXPECT_EQ(std::u16string(buffer.GetData()), u"h\u00E9");
  EXPECT_EQ(MultiByteToWString("\xE2\x82\xAC", 65001), u"\u20AC");
  EXPECT_EQ(MultiByteToWString(nullptr, 65001), u"");
  EXPECT_EQ(WStringToMultiByte(u"\u20AC", 1252), "\x80");
  EXPECT_EQ(WStringToMultiByte(nullptr, 1252), "");
}

struct Sample {
  UINT codePage;
  bool stateful;
  std::u16string text;
  std::string bytes;
};

// Reads one sample per line: page, stateful flag, the text as four hex digits per UTF-16 unit, and
// the bytes as two digits each. The line "1252 0 20AC 80" gives page 1252, not stateful, text
// U+20AC and the byte 80. A failed script leaves the list empty or short, which the caller checks.
std::vector<Sample> PythonSamples() {
  std::string out;
  const int status = qp::test::RunProgram(
      {"/usr/bin/python3", QP_SOURCE_DIR "/tests/base/codepage_samples.py"}, "", &out);
  EXPECT_EQ(status, 0);
  std::vector<Sample> samples;
  std::istringstream lines(out);
  std::string words, hex;
  Sample s;
  int stateful = 0;
  while (lines >> s.codePage >> stateful >> words >> hex) {
    s.stateful = stateful != 0;
    s.text.clear();
    for (size_t i = 0; i + 4 <= words.size(); i += 4)
      s.text.push_back(static_cast<char16_t>(std::stoul(words.substr(i, 4), nullptr, 16)));
    s.bytes.clear();
    for (size_t i = 0; i + 2 <= hex.size(); i += 2)
      s.bytes.push_back(static_cast<char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    samples.push_back(s);
  }
  return samples;
}

std::string Hex(const std::string& bytes) {
  std::string out;
  // Unsigned, because a negative char shifted right would index before the digits.
  for (unsigned char c : bytes) {
    out += "0123456789abcdef"[c >> 4];
    out += "0123456789abcdef"[c & 15];
  }
  return out;
}

std::string Units(const std::u16string& text) {
  std::string out;
  char unit[8];
  // Shows at most eight units to keep messages short; "U+20AC" and its NUL take 7 of the 8 bytes
  // in unit.
  for (char16_t c : text.substr(0, 8)) {
    std::snprintf(unit, sizeof unit, "U+%04X", static_cast<unsigned>(c));
    out += unit;
  }
  return text.size() > 8 ? out + "..." : out;
}

// Every page of the charset table that the platform converts agrees with
// Python's codec in both directions, character by character and for the
// whole sample. Stateful encoders may place their escapes differently, so
// for them Python's bytes must decode to the text and ours must read back.
TEST(StringConvert, CharsetTablePagesMatchPythonCodecs) {
  const std::vector<Sample> samples = PythonSamples();
  ASSERT_FALSE(samples.empty());
  std::set<UINT> skipped, checked;
  std::vector<std::string> mismatches;
  for (const Sample& s : samples) {
    if (!qp::sys::IsValidCodePage(s.codePage)) {
      skipped.insert(s.codePage);
      continue;
    }
    checked.insert(s.codePage);
    const std::string where = std::to_string(s.codePage) + " " + Units(s.text) + ": ";
    Bstr wide(StringToBstr(s.bytes.c_str(), s.codePage));
    if (Text(wide) != s.text) mismatches.push_back(where + "decoded as " + Units(Text(wide)));
    const std::string back = BstrToString(s.text.c_str(), s.codePage);
    if (!s.stateful && back != s.bytes)
      mismatches.push_back(where + "encoded as " + Hex(back) + ", Python " + Hex(s.bytes));
    Bstr again(StringToBstr(back.c_str(), s.codePage));
    if (Text(again) != s.text) mismatches.push_back(where + "reads back as " + Units(Text(again)));
  }
  // Prints the first 50 differences at most; the count after it still covers them all.
  for (size_t i = 0; i < mismatches.size() && i < 50; ++i) ADD_FAILURE() << mismatches[i];
  EXPECT_EQ(mismatches.size(), 0u);
  // UTF-16 is not a multi-byte page: the conversions refuse 1200 and 1201.
  EXPECT_EQ(skipped, (std::set<UINT>{1200, 1201}));
  // Catches a script that stops supplying samples for some page, which would otherwise pass
  // unseen.
  EXPECT_EQ(checked.size(), 37u);
}

}  // namespace
