// The one-pass UTF-8 conversions against the code-page layer's, which the
// message classes used before: the same units and bytes on a table of
// well-formed, ill-formed and mixed texts, and on every short sequence.
#include "base/utf8_convert.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/string_convert.h"
#include "platform/sys/codepage.h"

namespace {

// What the code-page layer makes of the text up to its first zero.
std::u16string LayerUtf16(std::string_view text, UINT codePage = 65001) {
  // Without a zero, find gives npos and substr keeps the whole text. The cut is made here because
  // the layer gets an explicit length and would convert a zero byte like the rest.
  text = text.substr(0, text.find('\0'));
  if (text.empty()) return {};
  const int n = qp::sys::MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  // A page that the layer can't convert ends here as empty text, which then becomes the expected
  // value for the functions under test.
  if (n <= 0) return {};
  std::u16string out(static_cast<size_t>(n), u'\0');
  qp::sys::MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  // Decoding may itself yield a zero unit, so the result is cut again. It is later passed on as a
  // bare zero-terminated pointer.
  return out.substr(0, out.find(u'\0'));
}

// The way back, also cut at the first zero. A first call with no buffer asks for the byte count,
// and a second fills a string of just that size.
std::string LayerUtf8(std::u16string_view text) {
  text = text.substr(0, text.find(u'\0'));
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  const int n = qp::sys::WideCharToMultiByte(65001, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  qp::sys::WideCharToMultiByte(65001, 0, text.data(), length, out.data(), n, nullptr, nullptr);
  return out;
}

// Takes over the BSTR and frees it, so a caller must not use it again. The copy goes by the stored
// length, not by a terminator, so a stray zero inside would show up in the comparison.
std::u16string Take(BSTR text) {
  std::u16string out(text, SysStringLen(text));
  SysFreeString(text);
  return out;
}

// Utf8ToUtf16Length gets text already cut at its zero, while the others must stop there by
// themselves: "nul\0after" has to give "nul" and length 3. The UTF-8 results are held against the
// trip through UTF-16, which sets what a repaired text looks like.
void ExpectSameAsLayer(const std::string& text) {
  SCOPED_TRACE(testing::PrintToString(text));
  const std::u16string wide = LayerUtf16(text);
  EXPECT_EQ(Take(Utf8ToBstr(text)), wide);
  EXPECT_EQ(Take(StringToBstr(text.c_str(), 65001)), wide);
  EXPECT_EQ(Take(ViewToBstr(text, 65001)), wide);
  EXPECT_EQ(Utf8ToUtf16Length(text.substr(0, text.find('\0'))), wide.size());
  EXPECT_EQ(RepairedUtf8(text), LayerUtf8(wide));
  EXPECT_EQ(CodePageTextToUtf8(text, 65001), LayerUtf8(wide));
  EXPECT_EQ(BstrToString(wide.c_str(), 65001), LayerUtf8(wide));
}

TEST(Utf8Convert, TableMatchesTheCodePageLayer) {
  // 37 is four times 8 plus 5, so the two-byte character after it starts in the middle of an
  // eight-byte word.
  const std::string long_ascii(37, 'a');
  // The text with a zero needs its explicit length of 9, or the literal would end at "nul". The
  // literal before "12345678" is split because those digits would otherwise be read as part of the
  // hex escape.
  const std::vector<std::string> table = {
      "", "a", "plain ASCII longer than one machine word", "caf\xC3\xA9", "\xE2\x82\xAC 5",
      "\xF0\x9F\x98\x80 face", "\xF4\x8F\xBF\xBF", "\xC0\xAF overlong", "\xE0\x80\xAF", "\xED\xA0\x80 surrogate",
      "\xF4\x90\x80\x80 too high", "\xF5\x80\x80\x80", "\xFF\xFE", "\x80 stray", "\xC3", "ab\xE2\x82",
      "\xE2\x82x", "\xF0\x9F\x98", "\xF0\x9F\x98x", std::string("nul\0after", 9), long_ascii + "\xC3\xA9" + long_ascii,
      "1234567\xC3\xA9" "12345678", "\xEF\xBF\xBD kept", "\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF",
  };
  for (const std::string& text : table) ExpectSameAsLayer(text);
}

TEST(Utf8Convert, EveryShortSequenceMatchesTheCodePageLayer) {
  for (int a = 0x80; a < 0x100; ++a) {
    ExpectSameAsLayer(std::string(1, static_cast<char>(a)));
    // The second byte starts at 1, as a zero would end the text, and takes every third value up to
    // 253. The 'z' shows whether decoding resumes at the right byte after a bad sequence.
    for (int b = 1; b < 0x100; b += 3) ExpectSameAsLayer({static_cast<char>(a), static_cast<char>(b), 'z'});
  }
  std::mt19937 random(28);
  // Only 16 of these 144 values are ASCII, so most bytes are leads or continuations in random
  // order. Zero is out of range, so all twelve bytes count.
  std::uniform_int_distribution<int> byte(0x70, 0xFF);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    for (int i = 0; i < 12; ++i) text += static_cast<char>(byte(random));
    ExpectSameAsLayer(text);
  }
}

TEST(Utf8Convert, LoneSurrogatesBecomeReplacementCharacters) {
  // 0xD800 is followed by a letter and 0xDC00 has no high half before it, so both stand alone. The
  // last two units are a proper pair and must stay one character.
  const std::u16string units = {u'a', char16_t(0xD800), u'b', char16_t(0xDC00), char16_t(0xD83D), char16_t(0xDE00)};
  EXPECT_EQ(BstrToString(units.c_str(), 65001), LayerUtf8(units));
  EXPECT_EQ(BstrToString(nullptr, 65001), "");
}

TEST(Utf8Convert, Utf16TextMatchesTheCodePageLayer) {
  std::mt19937 random(16);
  // The values sit on both sides of the points where the UTF-8 length changes (0x7F and 0x80,
  // 0x7FF and 0x800) and at the edges of the surrogate ranges. There is no zero, so the pointer
  // form below sees the whole text.
  const char16_t pool[] = {u'a', u'Z', u' ', 0x7F, 0x80, 0x7FF, 0x800, 0xE9, 0x20AC, 0xD7FF, 0xD800, 0xDBFF,
                           0xDC00, 0xDFFF, 0xE000, 0xFFFD, 0xFFFF};
  std::uniform_int_distribution<size_t> pick(0, std::size(pool) - 1);
  for (int round = 0; round < 3000; ++round) {
    std::u16string text(round % 2 ? 9 : 5, u'x');
    for (char16_t& unit : text) unit = pool[pick(random)];
    EXPECT_EQ(Utf16ToUtf8Text(text), LayerUtf8(text)) << round;
    EXPECT_EQ(BstrToString(text.c_str(), 65001), LayerUtf8(text)) << round;
  }
  EXPECT_EQ(Utf16ToUtf8Text(u"long ASCII text\u00E9 then more ASCII"), "long ASCII text\xC3\xA9 then more ASCII");
}

TEST(Utf8Convert, OnlySingleBytePagesThatKeepAsciiCount) {
  // 65001 counts although its characters can take several bytes, since a byte below 0x80 there is
  // only itself. In 932 such a byte can be the second half of a character, and in 65000 a plus
  // sign opens an encoded run.
  const struct {
    UINT page;
    bool keeps;
  } rows[] = {{65001, true}, {1252, true}, {1251, true}, {437, true}, {65000, false},
              {50220, false}, {932, false}, {12345, false}};
  for (const auto& row : rows) EXPECT_EQ(KeepsAscii(row.page), row.keeps) << row.page;
}

// Other pages: the same text as through a BSTR, ASCII or not.
TEST(Utf8Convert, CodePageTextMatchesTheTripThroughUtf16) {
  const UINT pages[] = {1252, 1251, 437, 932, 50220, 65000, 0, 12345};
  // "a+b-c" and the escape sequence are pure ASCII bytes, yet 65000 and 50220 read them as shifts,
  // so a shortcut for ASCII text must not be taken there.
  const std::string texts[] = {"plain text", "a+b-c", "\x1B$B", "caf\xE9", "\x82\xA0\x82\xA2", "", "x\x80y"};
  for (UINT page : pages) {
    for (const std::string& text : texts) {
      SCOPED_TRACE(testing::PrintToString(text) + " in " + std::to_string(page));
      // Page 0 means the thread's own page to the functions under test, so the expected text is
      // made with that page's number.
      const std::u16string wide = LayerUtf16(text, page ? page : qp::sys::GetThreadACP());
      EXPECT_EQ(CodePageTextToUtf8(text, page), LayerUtf8(wide));
      EXPECT_EQ(Take(ViewToBstr(text, page)), wide);
      EXPECT_EQ(Take(StringToBstr(text.c_str(), page)), wide);
    }
  }
}

TEST(Utf8Convert, ViewsEndAtTheirLengthOrFirstZero) {
  const std::string text = "Subject: one";
  // This view has no zero behind it, so reading on to a terminator would bring in ": one".
  EXPECT_EQ(Take(ViewToBstr(std::string_view(text).substr(0, 7), 1252)), u"Subject");
  EXPECT_EQ(Take(ViewToBstr(std::string_view("a\0b", 3), 65001)), u"a");
  EXPECT_EQ(AsciiPrefixLength("abcdefghij\xC3\xA9"), 10u);
}

}  // namespace
