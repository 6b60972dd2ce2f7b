// The decoder's entry for views against the one for terminated text: the
// same text and last code page for views with and without words, folds and
// zero bytes, in several code pages.
#include <gtest/gtest.h>

#include <random>
#include <string>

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

}  // namespace
