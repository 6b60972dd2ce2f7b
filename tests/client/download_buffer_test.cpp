// The download's buffers: what a download reserves, the doubling append,
// the one-pass dot-unstuffing copy and the byte array handed to Mail.Load.
#include <gtest/gtest.h>

#include <string>

#include "client/mail_retrieve.h"
#include "client/pop3_retrieve.h"

namespace qp::client {
namespace {

TEST(DownloadBuffer, ReservesTheAnnouncedSizeWithinTheMessageBound) {
  // A negative announced size adds nothing, which leaves the fixed 8192 bytes.
  EXPECT_EQ(DownloadReservation(-5, false), 8192u);
  // The reservation is the size, a 64th of it and 8192: 6400 + 6400 / 64 + 8192 = 14692.
  EXPECT_EQ(DownloadReservation(6400, false), 6400u + 100 + 8192);
  // The unsigned operands matter: the sum is 2181046270, past the signed 32-bit range but within
  // the unsigned one.
  EXPECT_EQ(DownloadReservation(0x7FFFFFFF, false), 0x7FFFFFFFu + 0x7FFFFFFFu / 64 + 8192);
  EXPECT_EQ(DownloadReservation(10 * 1024 * 1024, true), ReceiveBufferCapacity(10 * 1024 * 1024, true));
  SetMessageLimitForTest(1000);
  // The bound replaces the announced size before the 64th is taken: 1000 / 64 = 15 in whole
  // numbers.
  EXPECT_EQ(DownloadReservation(0x7FFFFFFF, false), 1000u + 15 + 8192) << "a lying size reserves no more";
  SetMessageLimitForTest(0);
}

TEST(DownloadBuffer, AppendDoublingMovesTheBytesFewTimes) {
  std::string buffer;
  buffer.reserve(16);
  size_t moves = 0;
  const std::string chunk(8195, 'x');
  for (int i = 0; i < 1000; ++i) {
    const char* before = buffer.data();
    AppendDoubling(&buffer, chunk);
    // A changed data pointer is counted as one reallocation with its copy of all earlier bytes.
    moves += buffer.data() != before;
  }
  EXPECT_EQ(buffer, std::string(8195 * 1000, 'x'));
  // Growing to 8195 and then doubling passes 8195000 bytes after ten more steps, 11 moves in all.
  // Growth by just the needed size could move the bytes on nearly every append.
  EXPECT_LE(moves, 12u);
}

TEST(DownloadBuffer, CopyUnstuffedIsUnstuffDotsInOnePass) {
  const char* cases[] = {
      "a\r\n..b\r\n", "..first\r\n", "a\r\n...\r\n", "a..b\r\n.\r\n", "", ".", "..", "\n..", "\n..\n..\n..",
      "x\r\n..\r\n..y\r\n.z\r\n", "no dots at all\r\n",
  };
  for (const char* text : cases) {
    std::string in = text;
    // Unstuffing only removes dots, so a buffer as long as the input is enough; resize then cuts
    // it to the returned count.
    std::string out(in.size(), '?');
    out.resize(CopyUnstuffed(in, out.data()));
    EXPECT_EQ(out, UnstuffDots(in)) << in;
  }
}

TEST(DownloadBuffer, ByteArrayHoldsExactlyTheBytes) {
  // The long value starts with NUL bytes, so a length taken from a terminator would show up as a
  // wrong bound.
  for (const std::string& bytes : {std::string(), std::string("a"), std::string(100000, '\0') + "end"}) {
    VARIANT array;
    VariantInit(&array);
    ASSERT_TRUE(ByteArrayVariant(bytes, &array));
    ASSERT_EQ(array.vt, VT_ARRAY | VT_UI1);
    // The starting values differ from every expected bound, even the upper bound of -1 for an
    // empty array, so a call that writes nothing is noticed.
    LONG lower = -1, upper = -2;
    SafeArrayGetLBound(array.parray, 1, &lower);
    SafeArrayGetUBound(array.parray, 1, &upper);
    EXPECT_EQ(lower, 0);
    EXPECT_EQ(upper, static_cast<LONG>(bytes.size()) - 1);
    void* data = nullptr;
    SafeArrayAccessData(array.parray, &data);
    EXPECT_EQ(std::string(static_cast<const char*>(data), bytes.size()), bytes);
    // The access lock must be given back first, since VariantClear fails on an array that is still
    // locked.
    SafeArrayUnaccessData(array.parray);
    EXPECT_EQ(VariantClear(&array), S_OK);
  }
}

}  // namespace
}  // namespace qp::client
