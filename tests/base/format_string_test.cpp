/*
 * Drives the narrow and wide printf-style formatters through one table of text lengths, comparing
 * both the text and the number of buffer sizes tried. Both formatters report through the same
 * counter, which describes the latest call, so it has to be read before the next format call. The
 * other tests pin null formats, embedded zeros, padding, precision and the limits of the integer
 * types.
 */
#include "base/format_string.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Buffers of 1024, 2048, 6144, 24576 ... bytes; a text that fills a buffer
// exactly (S - 1 characters) is formatted again in the next size.
const struct {
  size_t length;
  int tries;
} kRetryCases[] = {{0, 1}, {1022, 1}, {1023, 2}, {2046, 2}, {2047, 3},
                   {5000, 3}, {6143, 4}, {30000, 5}};

TEST(FormatString, RetriesWithGrowingSizes) {
  for (const auto& c : kRetryCases) {
    const std::string text(c.length, 'q');
    EXPECT_EQ(FormatString("%s", text.c_str()), text) << c.length;
    EXPECT_EQ(FormatStringTriesForTesting(), c.tries) << c.length;
  }
}

TEST(FormatStringW, RetriesWithGrowingSizesInCharacters) {
  for (const auto& c : kRetryCases) {
    // U+00E9 takes two bytes in UTF-16, yet the expected tries are those of the narrow test, so
    // the buffer sizes count characters and not bytes.
    const std::u16string text(c.length, u'\u00E9');
    EXPECT_EQ(FormatStringW(u"%s", text.c_str()), text) << c.length;
    EXPECT_EQ(FormatStringTriesForTesting(), c.tries) << c.length;
  }
}

TEST(FormatString, NullFormatAndEmbeddedNul) {
  EXPECT_EQ(FormatString(nullptr), "");
  // Zero tries means that a null format returns before a buffer is used.
  EXPECT_EQ(FormatStringTriesForTesting(), 0);
  EXPECT_EQ(FormatStringW(nullptr), u"");
  EXPECT_EQ(FormatString("a%cb", 0), "a");
  EXPECT_EQ(FormatString("NativeErrorCode: %d %s", -2146885628, "[X]"),
            "NativeErrorCode: -2146885628 [X]");
}

TEST(FormatStringW, Conversions) {
  // Precision cuts before width pads: "%-4.1s" turns "xyz" into "x" and then fills up to four
  // characters.
  EXPECT_EQ(FormatStringW(u"%s|%5s|%-5s|%.2s|%-4.1s|", u"ab", u"ab", u"ab", u"abc", u"xyz"),
            u"ab|   ab|ab   |ab|x   |");
  EXPECT_EQ(FormatStringW(u"%s", static_cast<const char16_t*>(nullptr)), u"(null)");
  EXPECT_EQ(FormatStringW(u"%d %d %i %5d %-5d| %05d %05d", 0, -42, 7, 42, 42, 42, -42),
            u"0 -42 7    42 42   | 00042 -0042");
  EXPECT_EQ(FormatStringW(u"%d %u", INT32_MIN, 4294967295u), u"-2147483648 4294967295");
  EXPECT_EQ(FormatStringW(u"%x %X %08x %4X", 0xbeefu, 0xbeefu, 0xabcu, 0xfu), u"beef BEEF 00000abc    F");
  EXPECT_EQ(FormatStringW(u"%ld %lu %lld %llu", -5L, 5UL, INT64_MIN, UINT64_MAX),
            u"-5 5 -9223372036854775808 18446744073709551615");
  EXPECT_EQ(FormatStringW(u"%c%c%3c%%", u'a', u'\u20AC', u'z'), u"a\u20AC  z%");
  EXPECT_EQ(FormatStringW(u"[Data Stream %d]\r\n", 123), u"[Data Stream 123]\r\n");
}

}  // namespace
