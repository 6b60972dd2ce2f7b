// Test entry point: every test process gets its own platform home, so nothing
// a test registers or trusts leaks into another test.
#include <gtest/gtest.h>

#include "tests/support/test_support.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  qp::test::TempDir home("qp-home");
  setenv("QP_PLATFORM_HOME", home.path().c_str(), 1);
  setenv("QP_SOURCE_DIR", QP_SOURCE_DIR, 0);
  setenv("QP_BINARY_DIR", QP_BINARY_DIR, 0);
  return RUN_ALL_TESTS();
}
