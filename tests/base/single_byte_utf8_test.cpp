// Single-byte pages straight to UTF-8 against the trip through the
// code-page layer's UTF-16, for every byte of every such page.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "base/string_convert.h"
#include "base/utf8_convert.h"
#include "platform/sys/codepage.h"
#include "platform/sys/codepage_table.h"

namespace {

// The slower trip that serves as the reference. The first call, with no buffer, only counts the
// UTF-16 units; the second fills a string of exactly that size.
std::string ThroughUtf16(const std::string& text, UINT codePage) {
  const int length = static_cast<int>(text.size());
  const int n = qp::sys::MultiByteToWideChar(codePage, 0, text.data(), length, nullptr, 0);
  std::u16string wide(static_cast<size_t>(n), u'\0');
  qp::sys::MultiByteToWideChar(codePage, 0, text.data(), length, wide.data(), n);
  return Utf16ToUtf8Text(wide);
}

TEST(SingleByteUtf8, EveryByteOfEverySingleBytePage) {
  std::string every;
  for (int b = 1; b < 256; ++b) every += static_cast<char>(b);
  // A fixed seed gives the same mixed texts on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> byte(1, 255);
  int pages = 0;
  for (const qp::sys::CodePageEntry& page : qp::sys::AllCodePages()) {
    if (page.kind != qp::sys::CodePageKind::SingleByte) continue;
    SCOPED_TRACE(page.codePage);
    ++pages;
    // The old content must be replaced, not appended to.
    std::string out = "untouched";
    ASSERT_TRUE(SingleByteTextToUtf8(every, page.codePage, out));
    EXPECT_EQ(out, ThroughUtf16(every, page.codePage));
    EXPECT_EQ(CodePageTextToUtf8(every, page.codePage), out);
    std::string mixed;
    for (int i = 0; i < 300; ++i) mixed += static_cast<char>(byte(rng));
    EXPECT_EQ(CodePageTextToUtf8(mixed, page.codePage), ThroughUtf16(mixed, page.codePage));
  }
  // Without this, a table with no single-byte pages would pass with nothing tested.
  EXPECT_GT(pages, 10);
}

// For these pages the function must return false and leave out as it was, so that a caller can
// still take the other way.
TEST(SingleByteUtf8, OtherPagesAreLeftToTheLayer) {
  for (const UINT codePage : {65001u, 932u, 50220u, 1200u, 0u, 12345u}) {
    std::string out = "untouched";
    EXPECT_FALSE(SingleByteTextToUtf8("abc\xE9", codePage, out)) << codePage;
    EXPECT_EQ(out, "untouched");
  }
}

}  // namespace
