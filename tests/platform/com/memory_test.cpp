/*
 * Checks that each test process gets its own platform home directory, and that a zero-size task
 * allocation gives a pointer that can be grown and freed.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/com/oleauto.h"

TEST(PlatformHome, EachTestProcessHasItsOwn) {
  const char* home = std::getenv("QP_PLATFORM_HOME");
  ASSERT_NE(home, nullptr);
  EXPECT_NE(std::string(home).find("qp-home-"), std::string::npos);
}

TEST(TaskMemory, ZeroSizeStillGivesAPointer) {
  void* p = CoTaskMemAlloc(0);
  EXPECT_NE(p, nullptr);
  p = CoTaskMemRealloc(p, 64);
  ASSERT_NE(p, nullptr);
  CoTaskMemFree(p);
}
