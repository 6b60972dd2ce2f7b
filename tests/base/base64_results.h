// A decoder's result as the base64 tests compare it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/com/types.h"

namespace qp::test {

// The result taken and freed: the bytes, which must be followed by a zero,
// or "<false>" for a failure.
inline std::string TakeDecoded(bool ok, BYTE* bytes, DWORD count) {
  std::string out = "<false>";
  if (ok) {
    out.assign(reinterpret_cast<const char*>(bytes), count);
    EXPECT_EQ(bytes[count], 0);
  }
  std::free(bytes);
  return out;
}

}  // namespace qp::test
