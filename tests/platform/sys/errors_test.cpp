// The thread's last error, errno translation and the error texts.
#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <thread>

#include "platform/sys/errortext.h"
#include "platform/sys/lasterror.h"

namespace qp::sys {
namespace {

// Covers the thread's last error, the mapping from errno to Win32 and Winsock codes, and the texts
// for those codes. The tests do not depend on each other: the first works on the stored error of
// two threads, the rest look at return values. Texts are judged by shape and by being distinct, so
// a text can be reworded without touching the tests.
TEST(LastError, IsPerThread) {
  SetLastError(5);
  // Starts nonzero so that the 0 expected below must come from the new thread, whose last error
  // begins at 0 and not at the 5 set here.
  DWORD seen = 1;
  std::thread([&] {
    seen = GetLastError();
    SetLastError(10060);
  }).join();
  EXPECT_EQ(seen, 0u);
  EXPECT_EQ(GetLastError(), 5u);
}

TEST(LastError, ErrnoTranslation) {
  // Several errno values may share a code, as EACCES and EPERM do with 5. On Linux EAGAIN equals
  // EWOULDBLOCK, so those two rows must agree.
  const std::pair<int, DWORD> cases[] = {
      {0, 0},                    {ENOENT, 2},           {ENOTDIR, 3},
      {EACCES, 5},               {EPERM, 5},            {EBADF, 6},
      {ENOMEM, 8},               {EEXIST, 80},          {ENOSPC, 112},
      {EINVAL, 87},              {ECONNREFUSED, 10061}, {ETIMEDOUT, 10060},
      {ECONNRESET, 10054},       {ECONNABORTED, 10053}, {ENOTCONN, 10057},
      {EHOSTUNREACH, 10065},     {ENETUNREACH, 10051},  {EADDRINUSE, 10048},
      {EADDRNOTAVAIL, 10049},    {ENETDOWN, 10050},     {EWOULDBLOCK, 10035},
      {EAGAIN, 10035},           {ENOTSOCK, 10038},     {EPIPE, 10054},
      {ECANCELED, 1223},         {EDOM, 1359},
  };
  for (const auto& [err, code] : cases) EXPECT_EQ(ErrnoToWin32(err), code) << err;
}

TEST(ErrorText, EveryProducedCodeHasAText) {
  const DWORD codes[] = {2,     3,     5,     6,     8,     13,    14,    32,    80,   87,
                         112,   122,   183,   1114,  1223,  1413,  10035, 10038, 10048, 10049,
                         10050, 10051, 10053, 10054, 10057, 10060, 10061, 10065, 11001, 11004,
                         // crypto and certificate layers
                         86, 223, 109, 121, 123, 145, 206, 231, 232, 267, 1921, 0x80090002, 0x80090003, 0x80090004, 0x80090005, 0x80090006, 0x80090008,
                         0x80090009, 0x8009000A, 0x8009000B, 0x8009000C, 0x8009000D, 0x8009000E,
                         0x8009000F, 0x80090016, 0x80090017, 0x80090019, 0x8009001B, 0x8009001D,
                         0x8009001F, 0x80090020, 0x80092004, 0x80092005, 0x8009200A, 0x8009200C, 0x8009310B, 0x800B0101, 0x800B0109, 0x800B010A,
                         // TLS channel
                         0x80090304, 0x80090317, 0x80090318, 0x80090322, 0x80090325, 0x80090326,
                         0x80090327, 0x80090328, 0x80090330, 0x80090349};
  std::set<std::string> distinct;
  for (DWORD code : codes) {
    std::string text = SystemErrorText(code);
    // Stops the test here because size() - 2 would wrap around on an empty text and substr would
    // throw.
    ASSERT_GT(text.size(), 2u) << code;
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n") << code;
    EXPECT_EQ(text.find_first_of("\r\n"), text.size() - 2) << code;  // one line
    distinct.insert(text);
  }
  // The set drops repeated texts, so two codes with the same text, or a code listed twice, make
  // the sizes differ.
  EXPECT_EQ(distinct.size(), std::size(codes));
  EXPECT_EQ(SystemErrorText(0xDEAD), "");
  // 10052 lies between two codes that do have texts, so a lookup by range would show up here.
  EXPECT_EQ(SystemErrorText(10052), "");
}

TEST(ErrorText, OverLongReplyAndDeviceFailureHaveTexts) {
  for (DWORD code : {DWORD{10040}, DWORD{1117}}) {
    const std::string text = SystemErrorText(code);
    ASSERT_GT(text.size(), 2u) << code;
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n") << code;
    EXPECT_EQ(text.find_first_of("\r\n"), text.size() - 2) << code;
  }
  EXPECT_NE(SystemErrorText(10040), SystemErrorText(1117));
}

}  // namespace
}  // namespace qp::sys
