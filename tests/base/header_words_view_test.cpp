// The decoder's entry for views against the one for terminated text: the
// same text and last code page for views with and without words, folds and
// zero bytes, in several code pages; the memo of charset labels against the
// table it remembers.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "base/charsets.h"
#include "base/header_words.h"

namespace {

TEST(DecodeHeaderWordsOf, AsTheDecoderOfTerminatedText) {
  static const char kBytes[] = {'a', ' ', '\t', '\r', '\n', '=', '?', 'B', 'Q', 'b', 'q', '_', '*',
                                '\xe9', '\xc3', '\xa9', '\x80', '\x1b', '$', '\0', 'w', '6', 'k', '-'};
  static const char* const kWords[] = {"=?utf-8?B?w6k=?=", "=?iso-8859-1?Q?caf=E9?=", "=?iso-2022-jp?B?GyRCJCIbKEI=?=",
                                       "=?x-unknown?Q?=C0?=", "=?UTF-8*en?q?a_b?=", "=??Q?x?="};
  const UINT pages[] = {65001, 1252, 932, 28592, 0};
  std::mt19937 random(2047);
  for (int round = 0; round < 5000; ++round) {
    std::string text(random() % 24, ' ');
    for (char& c : text) c = kBytes[random() % sizeof kBytes];
    if (random() % 2) text.insert(random() % (text.size() + 1), kWords[random() % 6]);
    const UINT page = pages[round % 5];
    std::string expected = "stale";
    UINT expectedLast = 7;
    DecodeHeaderWords(std::string(text).c_str(), expected, page, &expectedLast);
    UINT last = 7;
    EXPECT_EQ(DecodeHeaderWordsOf(text, page, &last), expected) << text;
    EXPECT_EQ(last, expectedLast) << text;
  }
}

// The memo answers as the table does, whatever came before: labels in
// several cases, unknown ones and more than it keeps, in a random order.
TEST(CharsetToCodePageCached, AsTheTable) {
  static const char* const kLabels[] = {"utf-8", "UTF-8", "iso-8859-1", "ISO-8859-1", "koi8-r", "x-unknown", "",
                                        "iso-2022-jp", "gb2312", "windows-1252", "us-ascii", "Shift_JIS", "utf-7"};
  std::mt19937 random(1252);
  for (int round = 0; round < 2000; ++round) {
    const char* label = kLabels[random() % (sizeof kLabels / sizeof *kLabels)];
    EXPECT_EQ(CharsetToCodePageCached(label), CharsetToCodePage(label)) << label;
  }
  EXPECT_EQ(CharsetToCodePageCached(nullptr), CharsetToCodePage(nullptr));
}

}  // namespace
