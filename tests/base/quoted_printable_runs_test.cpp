// The quoted-printable decoder, which copies the text between "=" signs in
// runs, gives what the character-at-a-time decoder it replaced gave, on a
// table of odd inputs and on random ones, with and without dot removal.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "base/codecs.h"
#include "base/quoted_printable.h"

namespace {

std::string ReferenceDecode(const std::string& text, bool removeDoubledDot) {
  const size_t length = text.find('\0') == std::string::npos ? text.size() : text.find('\0');
  std::string out;
  size_t i = 0;
  while (i < length) {
    const char c = text[i];
    if (c != '=') {
      out += c;
      ++i;
      continue;
    }
    if (i + 1 < length && (text[i + 1] == '\r' || text[i + 1] == '\n')) {
      ++i;
      while (i < length && (text[i] == '\r' || text[i] == '\n')) ++i;
      if (removeDoubledDot && length - i >= 4 && text[i] == '.' && text[i + 1] == '.') ++i;
      continue;
    }
    if (i + 2 >= length) break;
    const BYTE high = HexDigitValue(text[i + 1]);
    const BYTE low = HexDigitValue(text[i + 2]);
    if (high != 255 && low != 255) {
      out += static_cast<char>(high << 4 | low);
    } else {
      out.append(text, i, 3);
    }
    i += 3;
  }
  return out;
}

void ExpectAsReference(const std::string& text) {
  for (const bool dots : {false, true}) {
    BYTE* bytes = nullptr;
    DWORD count = 0;
    ASSERT_TRUE(QuotedPrintableDecode(text.c_str(), &bytes, &count, dots));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), count), ReferenceDecode(text, dots)) << text;
    EXPECT_EQ(bytes[count], 0);
    std::free(bytes);
    // Over a span: the text followed by bytes that are not its own.
    const std::string longer = text + "=41 more";
    ASSERT_TRUE(QuotedPrintableDecodeSpan(longer.data(), text.size(), &bytes, &count, dots));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), count), ReferenceDecode(text, dots)) << text;
    EXPECT_EQ(bytes[count], 0);
    std::free(bytes);
  }
}

TEST(QuotedPrintableRuns, OddInputsDecodeAsBefore) {
  for (const std::string text :
       {"", "=", "==", "===", "a=", "a=4", "a=41", "=41=42=43", "=4G=g1=zz", "plain text only", "=\r\n..dots\r\n",
        "line=\r\n..more", "line=\n..", "=\r\n\r\n\r\n..x..", "..start", "x=\r", "=3D=3d=\r\n=20 ", "tail ="}) {
    ExpectAsReference(text);
  }
  ExpectAsReference(std::string("a=41\0=42", 8));  // a zero ends the text
}

TEST(QuotedPrintableRuns, RandomTextsDecodeAsBefore) {
  std::mt19937 random(45);
  const char pieces[] = {'=', '\r', '\n', '.', 'a', 'F', '3', 'g', ' ', '\xE9'};
  for (int n = 0; n < 2000; ++n) {
    std::string text;
    const size_t size = random() % 120;
    for (size_t i = 0; i < size; ++i) {
      text += random() % 3 ? static_cast<char>(' ' + random() % 95) : pieces[random() % sizeof pieces];
    }
    ExpectAsReference(text);
  }
}

}  // namespace
