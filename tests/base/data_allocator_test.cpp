/*
 * Pins down how a growable buffer keeps its length, capacity and growth step apart, with a zero
 * element after the data that the capacity does not count. Appends and positioned writes keep what
 * lies before them, while Resize, Clear and Assign start over. SetLength may drop the block, which
 * is then allocated again when the data is next asked for. Failures show as false or a null
 * pointer plus a last error, 1413 for a bad position or count and 14 for a size that cannot be
 * had. The last error is shared by the thread, so tests reset it before the call they judge.
 */
#include "base/data_allocator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/sys/lasterror.h"

namespace {

using Data::Allocator;

TEST(DataAllocator, NewBufferGivesOneZeroElement) {
  Allocator buffer;
  EXPECT_EQ(buffer.GetLength(), 0u);
  const char* data = buffer.GetData();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data[0], 0);
  EXPECT_EQ(buffer.GetCapacity(), 0u);
}

TEST(DataAllocator, AppendGrowsByTheNeedOrTheDoublingStep) {
  Allocator buffer;
  std::string big(200, 'x');
  // The growth is the larger of the need and the step, which starts at 128: 200 bytes need more,
  // so the capacity is exactly 200. The step doubles to 256 anyway, and the next single byte takes
  // it whole: 200 + 256 = 456.
  ASSERT_TRUE(buffer.Append(big.data(), 200));
  EXPECT_EQ(buffer.GetCapacity(), 200u);
  EXPECT_EQ(buffer.GetGrowthStep(), 256u);
  ASSERT_TRUE(buffer.AppendByte('y'));
  EXPECT_EQ(buffer.GetCapacity(), 456u);
  EXPECT_EQ(buffer.GetGrowthStep(), 512u);
  EXPECT_EQ(std::string(buffer.GetData()), big + "y");
}

// Byte-by-byte appends: every growth adds the step, which doubles up to 20480.
TEST(DataAllocator, GrowthStepsDoubleUpToTheLimit) {
  // Each capacity is the previous one plus the previous nextStep: 128 + 256 = 384, then 384 + 512
  // = 896. At 32640 doubling 16384 would give 32768, so the limit of 20480 applies, and 32640 +
  // 20480 = 53120.
  const struct {
    DWORD capacity;
    DWORD nextStep;
  } steps[] = {{128, 256},      {384, 512},      {896, 1024},     {1920, 2048},
               {3968, 4096},    {8064, 8192},    {16256, 16384},  {32640, 20480},
               {53120, 20480},  {73600, 20480}};
  Allocator buffer;
  size_t seen = 0;
  DWORD capacity = 0;
  for (DWORD i = 0; i < 73600 && seen < std::size(steps); ++i) {
    // Multiplying by 7 gives neighbouring bytes different values, so a byte lost or moved while
    // the block grows shows up in the final comparison.
    ASSERT_TRUE(buffer.AppendByte(static_cast<BYTE>(i * 7)));
    if (buffer.GetCapacity() == capacity) continue;
    capacity = buffer.GetCapacity();
    EXPECT_EQ(capacity, steps[seen].capacity) << "growth " << seen;
    EXPECT_EQ(buffer.GetGrowthStep(), steps[seen].nextStep) << "growth " << seen;
    ++seen;
  }
  EXPECT_EQ(seen, std::size(steps));
  const char* data = buffer.GetData();
  for (DWORD i = 0; i < buffer.GetLength(); ++i) ASSERT_EQ(static_cast<BYTE>(data[i]), static_cast<BYTE>(i * 7));
  EXPECT_EQ(data[buffer.GetLength()], 0);
}

// A write also sets the length to position plus count, so 1 + 2 leaves three bytes and a count of
// 0 just truncates. The position may equal the length but not pass it. Rejected writes, including
// one whose sum exceeds a LONG, leave the contents as they were.
TEST(DataAllocator, WriteAtPositionsAndCounts) {
  const struct {
    const char* name;
    LONG position;
    const char* bytes;
    LONG count;
    bool ok;
    std::string result;
  } cases[] = {
      {"inside truncates", 1, "AB", 2, true, "0AB"},
      {"at the end appends", 10, "AB", 2, true, "0123456789AB"},
      {"count 0 sets the length", 4, "", 0, true, "0123"},
      {"overwrite to the end", 8, "XY", 2, true, "01234567XY"},
      {"above the length", 11, "AB", 2, false, "0123456789"},
      {"negative position", -1, "AB", 2, false, "0123456789"},
      {"negative count", 2, "AB", -1, false, "0123456789"},
      {"position plus count overflows", 10, "AB", INT32_MAX, false, "0123456789"},
  };
  for (const auto& c : cases) {
    Allocator buffer;
    ASSERT_TRUE(buffer.Append("0123456789", 10));
    // Clearing the error first lets the check below show that a successful write leaves it at 0.
    qp::sys::SetLastError(0);
    EXPECT_EQ(buffer.WriteAt(c.position, c.bytes, c.count), c.ok) << c.name;
    EXPECT_EQ(std::string(buffer.GetData(), buffer.GetLength()), c.result) << c.name;
    EXPECT_EQ(qp::sys::GetLastError(), c.ok ? 0u : 1413u) << c.name;
  }
}

// The byte written becomes the last one, so putting "c" at 0 also discards the "b" at 1. An empty
// buffer accepts position 0 only.
TEST(DataAllocator, PutByteAtOnlyUpToTheLength) {
  Allocator buffer;
  EXPECT_FALSE(buffer.PutByteAt(1, 'a'));
  EXPECT_FALSE(buffer.PutByteAt(-1, 'a'));
  ASSERT_TRUE(buffer.PutByteAt(0, 'a'));
  ASSERT_TRUE(buffer.PutByteAt(1, 'b'));
  ASSERT_TRUE(buffer.PutByteAt(0, 'c'));
  EXPECT_EQ(std::string(buffer.GetData()), "c");
}

TEST(DataAllocator, SizingLosesContents) {
  Allocator buffer;
  ASSERT_TRUE(buffer.Append("abcdefghij", 10));
  // Resize hands back eight zero bytes instead of the first eight letters, so callers must fill
  // the buffer again.
  ASSERT_TRUE(buffer.Resize(8));
  EXPECT_EQ(buffer.GetLength(), 8u);
  EXPECT_EQ(std::string(buffer.GetData(), 8), std::string(8, '\0'));
  ASSERT_TRUE(buffer.Append("abc", 3));
  ASSERT_TRUE(buffer.Clear(8));
  EXPECT_EQ(buffer.GetLength(), 0u);
  // Clear may keep a larger block that it already has, hence the lower bound; the fresh buffer
  // below gets exactly 8.
  EXPECT_GE(buffer.GetCapacity(), 8u);
  EXPECT_EQ(buffer.GetData()[0], 0);

  Allocator fresh;
  ASSERT_TRUE(fresh.Clear(8));
  EXPECT_EQ(fresh.GetCapacity(), 8u);
  // The third argument is spare room beyond the data: 3 + 6 = 9.
  ASSERT_TRUE(fresh.Assign("xyz", 3, 6));
  EXPECT_EQ(fresh.GetLength(), 3u);
  EXPECT_EQ(fresh.GetCapacity(), 9u);
  EXPECT_EQ(std::string(fresh.GetData()), "xyz");
  // Zero and negative counts both empty the buffer and succeed, in contrast to WriteAt, which
  // refuses a negative count.
  for (LONG n : {0, -5}) {
    ASSERT_TRUE(buffer.Assign("xyz", n));
    EXPECT_EQ(buffer.GetLength(), 0u);
    EXPECT_EQ(buffer.GetData()[0], 0);
  }
  ASSERT_TRUE(buffer.Assign(nullptr, 3));
  EXPECT_EQ(buffer.GetLength(), 0u);
}

TEST(DataAllocator, SetLengthKeepsOrDropsTheBlock) {
  Allocator buffer;
  ASSERT_TRUE(buffer.Append("abcdef", 6));
  const DWORD capacity = buffer.GetCapacity();
  buffer.SetLength(3);
  EXPECT_EQ(std::string(buffer.GetData()), "abc");
  // A length above the capacity releases the block, so the old contents are gone and the capacity
  // reads 0. GetBuffer then allocates room for the new length.
  buffer.SetLength(capacity + 10);
  EXPECT_EQ(buffer.GetCapacity(), 0u);
  ASSERT_NE(buffer.GetBuffer(), nullptr);
  EXPECT_EQ(buffer.GetCapacity(), capacity + 10);
}

// A platform call reports the size through the length, then fills the block.
TEST(DataAllocator, LengthPointerThenReallocate) {
  Allocator buffer;
  *buffer.GetLengthPtr() = 5;
  // Writing through the length pointer allocates nothing, so Reallocate has to run before the
  // block is filled.
  ASSERT_TRUE(buffer.Reallocate());
  std::memcpy(buffer.GetData(), "hello", 5);
  EXPECT_EQ(buffer.GetLength(), 5u);
  EXPECT_EQ(std::string(buffer.GetData()), "hello");
}

TEST(DataAllocator, UnicodeAllocatorHasTwoByteElements) {
  Data::UnicodeAllocator buffer;
  ASSERT_TRUE(buffer.Resize(3));
  const char16_t* data = buffer.GetData();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(buffer.GetLength(), 3u);
  // The loop runs to 3 inclusive to cover the terminator, which must be a full two-byte zero
  // element.
  for (int i = 0; i <= 3; ++i) EXPECT_EQ(data[i], 0) << i;
}

// Sizes that cannot be allocated fail with 14 before any arithmetic wraps.
TEST(DataAllocator, OverflowingSizesFailWithNoMemory) {
  Allocator buffer;
  ASSERT_TRUE(buffer.Append("abc", 3));
  qp::sys::SetLastError(0);
  // In 32 bits 3 + 0xFFFFFFFF would wrap to 2 and pass for a tiny block. The failed Assign also
  // leaves the buffer empty.
  EXPECT_FALSE(buffer.Assign("abc", 3, 0xFFFFFFFFu));
  EXPECT_EQ(qp::sys::GetLastError(), 14u);
  EXPECT_EQ(buffer.GetLength(), 0u);

  // SetLength has no result to report failure with, so the impossible size surfaces in GetData,
  // which returns null and resets the length to 0.
  buffer.SetLength(0xFFFFFFFFu);
  qp::sys::SetLastError(0);
  EXPECT_EQ(buffer.GetData(), nullptr);
  EXPECT_EQ(qp::sys::GetLastError(), 14u);
  EXPECT_EQ(buffer.GetLength(), 0u);
  EXPECT_EQ(buffer.GetCapacity(), 0u);

  // The constructor accepts an unknown kind; the error appears at the first allocation.
  Allocator badKind(7);
  EXPECT_FALSE(badKind.Resize(4));
  EXPECT_EQ(qp::sys::GetLastError(), 14u);
}

TEST(DataAllocator, EveryKindBehavesAlike) {
  for (DWORD kind : {0u, 1u, 2u}) {
    Allocator buffer(kind);
    ASSERT_TRUE(buffer.Resize(4)) << kind;
    EXPECT_EQ(std::string(buffer.GetData(), 5), std::string(5, '\0')) << kind;
    ASSERT_TRUE(buffer.Append("abcdefgh", 8)) << kind;
    // The append lands behind the four zeros from Resize, so the text starts at offset 4.
    EXPECT_EQ(std::string(buffer.GetData() + 4), "abcdefgh") << kind;
  }
}

TEST(DataAllocator, DestructorKeepsTheLastError) {
  qp::sys::SetLastError(1234);
  {
    Allocator buffer;
    ASSERT_TRUE(buffer.Append("abc", 3));
    // Append may have changed the last error, so it is set again here, leaving the destructor as
    // the only call that could disturb it.
    qp::sys::SetLastError(1234);
  }
  EXPECT_EQ(qp::sys::GetLastError(), 1234u);
}

}  // namespace
