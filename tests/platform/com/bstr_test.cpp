/*
 * Checks BSTR allocation, length, reallocation and freeing by looking at the raw memory as well as
 * at the API's answers. Prefix reads the byte count stored ahead of the characters and Terminated
 * reads the two bytes after them, so a wrong layout shows even when the length functions agree
 * with each other. Each test frees the strings it makes.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/com/oleauto.h"

namespace {

// Copies the four bytes before the pointer, so b must not be null.
UINT Prefix(BSTR b) {
  UINT n;
  std::memcpy(&n, reinterpret_cast<char*>(b) - 4, 4);
  return n;
}

// The two NUL bytes right after the data.
bool Terminated(BSTR b) {
  // Steps by bytes, not characters, because a length can be odd: with 3 bytes it looks at offsets
  // 3 and 4.
  const char* end = reinterpret_cast<const char*>(b) + SysStringByteLen(b);
  return end[0] == 0 && end[1] == 0;
}

}  // namespace

TEST(Bstr, NullAndEmptyAreDifferentValues) {
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysStringByteLen(nullptr), 0u);
  SysFreeString(nullptr);

  BSTR empty = SysAllocString(u"");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(SysStringLen(empty), 0u);
  EXPECT_EQ(Prefix(empty), 0u);
  EXPECT_TRUE(Terminated(empty));
  SysFreeString(empty);
}

TEST(Bstr, LengthsAndLayout) {
  struct Case {
    BSTR b;
    UINT chars, bytes;
    std::u16string content;
  } cases[] = {
      {SysAllocString(u"abc"), 3, 6, u"abc"},
      {SysAllocStringLen(u"a\0b\0", 4), 4, 8, std::u16string(u"a\0b\0", 4)},  // embedded NULs kept
      {SysAllocStringLen(u"abcdef", 2), 2, 4, u"ab"},
      {SysAllocStringLen(nullptr, 3), 3, 6, std::u16string(3, u'\0')},  // zeroed
      {SysAllocStringByteLen("abc", 3), 1, 3,
       std::u16string(1, static_cast<char16_t>(u'a' | u'b' << 8))},  // odd byte length
      {SysAllocStringByteLen(nullptr, 5), 2, 5, std::u16string(2, u'\0')},
  };
  for (const Case& c : cases) {
    ASSERT_NE(c.b, nullptr);
    SCOPED_TRACE(c.bytes);
    // The character count is the byte count halved and rounded down: 3 bytes give 1 and 5 give 2.
    EXPECT_EQ(SysStringLen(c.b), c.chars);
    EXPECT_EQ(SysStringByteLen(c.b), c.bytes);
    EXPECT_EQ(Prefix(c.b), c.bytes);
    EXPECT_TRUE(Terminated(c.b));
    EXPECT_EQ(std::u16string(c.b, SysStringLen(c.b)), c.content);
    SysFreeString(c.b);
  }
}

TEST(Bstr, OverflowingLengthsGiveNull) {
  // 0x80000000 characters need 2^32 bytes, which would wrap to 0 in a 32-bit count.
  EXPECT_EQ(SysAllocStringLen(nullptr, 0x80000000u), nullptr);
  EXPECT_EQ(SysAllocStringLen(nullptr, 0xFFFFFFFFu), nullptr);
  EXPECT_EQ(SysAllocStringByteLen(nullptr, 0xFFFFFFFFu), nullptr);
  BSTR b = SysAllocString(u"keep");
  // A refused reallocation has to leave b pointing at its old, still valid content.
  EXPECT_FALSE(SysReAllocStringLen(&b, nullptr, 0xFFFFFFFFu));
  EXPECT_EQ(std::u16string(b), u"keep");
  SysFreeString(b);
}

TEST(Bstr, ReAllocation) {
  BSTR b = SysAllocString(u"hello world");
  // From its own content: the source lives inside the string being replaced.
  ASSERT_TRUE(SysReAllocString(&b, b + 6));
  EXPECT_EQ(std::u16string(b), u"world");
  // Without a source the old content stays, the new tail is zero.
  ASSERT_TRUE(SysReAllocStringLen(&b, nullptr, 7));
  EXPECT_EQ(std::u16string(b, 7), std::u16string(u"world\0\0", 7));
  ASSERT_TRUE(SysReAllocStringLen(&b, u"xyz", 2));
  EXPECT_EQ(std::u16string(b), u"xy");
  // A null source gives an empty string here, unlike SysAllocString(nullptr), which gives null.
  ASSERT_TRUE(SysReAllocString(&b, nullptr));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(SysStringLen(b), 0u);
  SysFreeString(b);

  BSTR none = nullptr;
  ASSERT_TRUE(SysReAllocString(&none, u"new"));
  EXPECT_EQ(std::u16string(none), u"new");
  SysFreeString(none);
  EXPECT_FALSE(SysReAllocString(nullptr, u"x"));
}
