// Base64, base64url, quoted-printable, uudecoding and %XX unescaping: the
// edge cases of the format rules, then python's codecs as the reference.
#include "base/codecs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "base/base64.h"
#include "base/quoted_printable.h"
#include "base/uuencode.h"
#include "tests/base/mime_crosscheck.h"

namespace {

using qp::test::CrossCheck;
using qp::test::Hex;
using qp::test::Unhex;

const BYTE* Bytes(const std::string& s) { return reinterpret_cast<const BYTE*>(s.data()); }

// The encoder allocates the text and the caller frees it. The string is built from the returned
// count, and a pointer left null, as for empty data, becomes an empty string.
std::string Encode64(const std::string& data, bool wrap, int line = 76, const char* brk = "\r\n") {
  char* text = nullptr;
  const int n = Base64Encode(Bytes(data), static_cast<int>(data.size()), &text, wrap, line, brk);
  std::string out(text ? text : "", static_cast<size_t>(n));
  std::free(text);
  return out;
}

// The decoder's bytes, or nullopt when it produced no buffer.
template <typename Decoder>
std::optional<std::string> Run(Decoder decode, const std::string& text) {
  BYTE* bytes = reinterpret_cast<BYTE*>(1);  // must stay untouched when nothing is produced
  DWORD count = 99;
  BYTE* const sentinel = bytes;
  // A failing decoder must still overwrite the 99 in count with 0, since callers may read it. On
  // success the buffer belongs to the caller and is released with free.
  if (!decode(text.c_str(), &bytes, &count)) {
    EXPECT_EQ(count, 0u);
    return std::nullopt;
  }
  EXPECT_NE(bytes, sentinel);
  EXPECT_EQ(bytes[count], 0) << "zero-terminated";
  std::string out(reinterpret_cast<const char*>(bytes), count);
  std::free(bytes);
  return out;
}

std::optional<std::string> Decode64(const std::string& text) { return Run(Base64Decode, text); }
// The lambda binds the dots flag, so the four-argument decoder fits the three-argument shape that
// Run calls.
std::optional<std::string> DecodeQp(const std::string& text, bool dots = false) {
  return Run(
      [dots](const char* t, BYTE** b, DWORD* c) { return QuotedPrintableDecode(t, b, c, dots); },
      text);
}
std::optional<std::string> DecodeUu(const std::string& text) { return Run(UuDecode, text); }

TEST(Base64, EncodeWrapsAfterEveryFullLine) {
  // 57 bytes make 19 groups of 4, exactly one line of 76 characters. The break follows although no
  // text comes after it: 76 + 2 = 78.
  const std::string full = Encode64(std::string(57, 'x'), true);
  EXPECT_EQ(full.size(), 78u);
  EXPECT_EQ(full.substr(76), "\r\n");
  // The 58th byte adds one padded group after the break: 76 + 2 + 4 = 82. The short last line gets
  // no break of its own.
  const std::string more = Encode64(std::string(58, 'x'), true);
  EXPECT_EQ(more.substr(76, 2), "\r\n");
  EXPECT_EQ(more.size(), 82u);
  EXPECT_EQ(more.substr(80), "==");
  // A line length of 8 switches wrapping off, although 10 works below, and so does an empty break
  // string.
  EXPECT_EQ(Encode64(std::string(100, 'x'), true, 8).find('\r'), std::string::npos);
  EXPECT_EQ(Encode64(std::string(100, 'x'), true, 76, "").find('\r'), std::string::npos);
  // Header words break with CR LF TAB, inside a group when the line is not a multiple of 4.
  EXPECT_EQ(Encode64("abcdefghij", true, 10, "\r\n\t"), "YWJjZGVmZ2\r\n\thpag==");
  // With no input the encoder returns 0 and does not touch the caller's pointer, so there is
  // nothing to free.
  char* untouched = nullptr;
  EXPECT_EQ(Base64Encode(nullptr, 3, &untouched, false, 0, nullptr), 0);
  EXPECT_EQ(Base64Encode(Bytes("a"), 0, &untouched, false, 0, nullptr), 0);
  EXPECT_EQ(untouched, nullptr);
}

TEST(Base64, DecodeEdgeCases) {
  EXPECT_EQ(Decode64("QUJD"), "ABC");
  // Three leftover characters decode without their padding, but two, as in "QQ", make the whole
  // call fail.
  EXPECT_EQ(Decode64("QUI"), "AB");
  EXPECT_EQ(Decode64("QU JD\r\n"), "ABC");
  EXPECT_EQ(Decode64("QQ"), std::nullopt);
  EXPECT_EQ(Decode64("!!!!"), std::nullopt);
  // Padding alone succeeds with zero bytes, whereas text without a single base64 character, like
  // "!!!!" above, fails. Callers must tell an empty result from no result.
  EXPECT_EQ(Decode64("===="), "");
  EXPECT_EQ(Decode64("QUJD===="), "AB");                        // more padding than a group holds
  EXPECT_EQ(Decode64("QQ==QUJD"), std::string("A\0\0ABC", 6));  // "=" inside counts as 0
  EXPECT_EQ(Decode64(""), std::nullopt);
  DWORD count = 5;
  BYTE* bytes = nullptr;
  EXPECT_FALSE(Base64Decode(nullptr, &bytes, &count));
  EXPECT_EQ(count, 0u);
}

TEST(Base64, UrlForm) {
  const std::string fbff("\xFB\xFF");
  // The bits of FB FF split into 111110, 111111 and 1111 padded with 00, which are 62, 63 and 60.
  // The URL alphabet writes the first two as "-" and "_", and the closing "=" is left off.
  EXPECT_EQ(Base64UrlEncode(Bytes(fbff), 2), "-_8");
  EXPECT_EQ(Base64UrlDecode("-_8"), fbff);
  EXPECT_EQ(Base64UrlEncodeText("{\"alg\":\"RS256\"}"), "eyJhbGciOiJSUzI1NiJ9");
  EXPECT_EQ(Base64UrlEncodeBytes(Bytes(fbff), 2), "-_8");
  EXPECT_EQ(Base64UrlEncode(Bytes(fbff), 0), "");
  EXPECT_EQ(Base64UrlEncode(nullptr, 2), "");
  EXPECT_EQ(Base64UrlDecode(""), "");
  EXPECT_EQ(Base64UrlDecode(nullptr), "");
  // Six characters leave two over after the first group. The URL form accepts that, unlike
  // Base64Decode, because its text normally carries no padding.
  EXPECT_EQ(Base64UrlDecode("YWJjZA"), "abcd");
}

// Each row holds four hex fields: the data, its base64, its URL form and python's line-broken
// base64.
TEST(Base64, AgreesWithPython) {
  for (const auto& row : CrossCheck("b64", 300)) {
    ASSERT_EQ(row.size(), 4u);
    const std::string data = Unhex(row[0]);
    const std::string b64 = Unhex(row[1]);
    EXPECT_EQ(Encode64(data, false), b64);
    EXPECT_EQ(Base64UrlEncode(Bytes(data), static_cast<int>(data.size())), Unhex(row[2]));
    // Empty data is checked for encoding only. Decoding an empty text gives nullopt rather than an
    // empty string, and wrapped.back() below needs at least one character.
    if (data.empty()) continue;
    EXPECT_EQ(Decode64(b64), data);
    EXPECT_EQ(Decode64(Unhex(row[3])), data) << "python's line-broken form";
    EXPECT_EQ(Base64UrlDecode(Unhex(row[2]).c_str()), data);
    std::string wrapped = Encode64(data, true);
    // Python breaks lines with a bare LF and also ends the last one, while our encoder breaks only
    // after full lines. Both differences are evened out before the comparison.
    for (size_t at; (at = wrapped.find("\r\n")) != std::string::npos;) wrapped.replace(at, 2, "\n");
    if (wrapped.back() != '\n') wrapped += '\n';
    EXPECT_EQ(wrapped, Unhex(row[3]));
  }
}

TEST(QuotedPrintable, DecodeEdgeCases) {
  EXPECT_EQ(DecodeQp("a=3Db=\r\nc"), "a=bc");
  EXPECT_EQ(DecodeQp("=ZZ"), "=ZZ");
  EXPECT_EQ(DecodeQp("abc="), "abc");
  // An escape cut off by the end of the text is dropped, while a complete but invalid one, like
  // "=ZZ" above, is kept as it stands.
  EXPECT_EQ(DecodeQp("abc=4"), "abc");
  // With the dots flag set, a doubled dot right after a soft break shrinks to one, which undoes
  // the dot stuffing of mail transfer.
  EXPECT_EQ(DecodeQp("x=\r\n..yz", true), "x.yz");
  EXPECT_EQ(DecodeQp("x=\r\n..yz", false), "x..yz");
  EXPECT_EQ(DecodeQp("x=\r\n..y", true), "x..y");  // fewer than four characters left
  // One soft break swallows the whole run of line feeds after it, and lower-case hex digits are
  // accepted.
  EXPECT_EQ(DecodeQp("a=\n\n\nb=e9"), "ab\xE9");
  EXPECT_EQ(DecodeQp(""), "");
  BYTE* bytes = nullptr;
  DWORD count = 3;
  // A null text counts as empty input and succeeds here, whereas Base64Decode reports failure for
  // it.
  EXPECT_TRUE(QuotedPrintableDecode(nullptr, &bytes, &count, false));
  EXPECT_EQ(count, 0u);
  std::free(bytes);
}

TEST(QuotedPrintable, EncodeEscapesAndSoftBreaks) {
  EXPECT_EQ(QuotedPrintableEncode(Bytes("a=b;c"), 5), "a=3Db=3Bc");
  // The CR LF pair is escaped as data, and the soft break behind it only keeps the encoded text
  // readable. A decoder removes that break, so the line end is not doubled.
  EXPECT_EQ(QuotedPrintableEncode(Bytes("a\r\nb"), 4), "a=0D=0A=\r\nb");
  // A tab is escaped but a blank inside the line stays. In the next case a final LF gets no soft
  // break after it.
  EXPECT_EQ(QuotedPrintableEncode(Bytes("a\tb \xFF"), 5), "a=09b =FF");
  EXPECT_EQ(QuotedPrintableEncode(Bytes("a\n"), 2), "a=0A");
  EXPECT_EQ(QuotedPrintableEncode(Bytes("a"), 0), "");
}

// Both directions are covered: python's text is decoded at once, while our own encodings are
// gathered as one hex line per case and read back by python in a single run.
TEST(QuotedPrintable, AgreesWithPython) {
  std::string ours;
  std::vector<std::string> originals;
  for (const auto& row : CrossCheck("qp-gen", 200)) {
    ASSERT_EQ(row.size(), 2u);
    const std::string data = Unhex(row[0]);
    EXPECT_EQ(DecodeQp(Unhex(row[1])), data) << "python's encoding of " << row[0];
    // Skipping here keeps originals and the lines in ours in step, so index i means the same case
    // in both.
    if (data.empty()) continue;
    originals.push_back(data);
    ours += Hex(QuotedPrintableEncode(Bytes(data), static_cast<int>(data.size()))) + "\n";
  }
  const auto decoded = CrossCheck("qp-decode", 0, ours);
  // This has to be an assertion, as the loop below indexes decoded by the positions in originals.
  ASSERT_EQ(decoded.size(), originals.size());
  for (size_t i = 0; i < originals.size(); ++i) {
    EXPECT_EQ(Unhex(decoded[i][0]), originals[i]) << "python reading ours, case " << i;
  }
}

TEST(UuDecode, DataLinesAndTheirEnd) {
  // The count character "#" is 35 - 32 = 3 bytes. "86)C" less 32 each gives 24, 22, 9 and 35,
  // whose six-bit pieces join into 61 62 63 hex, "abc". The header line is optional and its case
  // does not matter.
  EXPECT_EQ(DecodeUu("begin 644 f\r\n#86)C\r\n"), "abc");
  EXPECT_EQ(DecodeUu("#86)C"), "abc");
  EXPECT_EQ(DecodeUu("BEGIN 644 f\n#86)C\n"), "abc");
  // The zero-count line ends the data; "end" never adds stray bytes.
  EXPECT_EQ(DecodeUu("begin 644 f\r\n#86)C\r\n`\r\nend\r\n"), "abc");
  // Data after "end" is ignored even when no zero-count line came first. A blank as the count
  // character is 32 - 32 = 0 and ends the data as well.
  EXPECT_EQ(DecodeUu("begin 644 f\r\n#86)C\r\nend\r\n#86)C\r\n"), "abc");
  EXPECT_EQ(DecodeUu("begin 644 f\r\n#86)C\r\n \r\n#86)C\r\n"), "abc");
  // A line whose trailing blanks were stripped still decodes as zeros.
  EXPECT_EQ(DecodeUu("#80\r\n"), std::string("a\0\0", 3));
  // Empty text yields no buffer at all, while a lone header is a valid file of zero bytes.
  EXPECT_EQ(DecodeUu(""), std::nullopt);
  EXPECT_EQ(DecodeUu("begin 644 f"), "");
  // A count larger than the line holds never writes more than the groups present.
  EXPECT_EQ(DecodeUu("M86)C\r\n")->size(), 3u);
  // "M" announces 77 - 32 = 45 bytes, but with no group behind it nothing is written.
  EXPECT_EQ(DecodeUu("M\r\n")->size(), 0u);
}

TEST(UuDecode, AgreesWithPython) {
  for (const auto& row : CrossCheck("uu-gen", 200)) {
    ASSERT_EQ(row.size(), 2u);
    EXPECT_EQ(DecodeUu(Unhex(row[1])), Unhex(row[0])) << row[1];
  }
}

// After a bad escape the rest is copied unread: in "%41%zz%41" the first escape becomes "A" and
// the last stays. "%00" is left as text too, so decoding never puts a zero byte into the result.
TEST(PercentDecode, StopsAtTheFirstBadEscape) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"a%41b", "aAb"},         {"ab%zz", "ab%zz"}, {"abc%4", "abc%4"}, {"x%00y", "x%00y"},
      {"%41%zz%41", "A%zz%41"}, {"%e9", "\xE9"},    {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(PercentDecode(c.in), c.out) << c.in;
  EXPECT_EQ(PercentDecode(nullptr), "");
}

TEST(HexDigits, ValuesAndPairs) {
  EXPECT_EQ(HexDigitValue('0'), 0);
  EXPECT_EQ(HexDigitValue('9'), 9);
  EXPECT_EQ(HexDigitValue('a'), 10);
  EXPECT_EQ(HexDigitValue('F'), 15);
  // 255 marks a character that is no hex digit; it cannot be mistaken for a value from 0 to 15.
  EXPECT_EQ(HexDigitValue('g'), 255);
  EXPECT_EQ(HexDigitValue('\0'), 255);
  EXPECT_EQ(HexPairToByte('7', 'f'), 0x7F);
  EXPECT_EQ(HexPairToByte('E', '9'), 0xE9);
  // An invalid pair gives 0, the same as a valid "00", so a caller that must tell them apart has
  // to test the digits first.
  EXPECT_EQ(HexPairToByte('E', 'x'), 0);
}

}  // namespace
