// QP_PLATFORM_HOME as the platform reads it on every call: whatever the
// environment was changed by, the next read gives the value now in force.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/registry/platform_home.h"

namespace {

std::string Home() {
  const char* value = qp::platform::ConfiguredPlatformHome();
  return value ? value : "(none)";
}

TEST(ConfiguredPlatformHome, FollowsEveryChangeOfTheEnvironment) {
  const char* before = std::getenv("QP_PLATFORM_HOME");
  const std::string saved = before ? before : "";
  setenv("QP_PLATFORM_HOME", "/tmp/one", 1);
  EXPECT_EQ(Home(), "/tmp/one");
  EXPECT_EQ(Home(), "/tmp/one");
  setenv("QP_PLATFORM_HOME", "/tmp/two", 1);  // the same slot, a new entry
  EXPECT_EQ(Home(), "/tmp/two");
  // Variables set after it and removed before it move its slot.
  setenv("QP_HOME_TEST_A", "a", 1);
  for (int i = 0; i < 64; ++i) setenv(("QP_HOME_TEST_" + std::to_string(i)).c_str(), "x", 1);  // a new array
  EXPECT_EQ(Home(), "/tmp/two");
  unsetenv("QP_HOME_TEST_A");
  for (int i = 0; i < 64; ++i) unsetenv(("QP_HOME_TEST_" + std::to_string(i)).c_str());
  EXPECT_EQ(Home(), "/tmp/two");
  unsetenv("QP_PLATFORM_HOME");
  EXPECT_EQ(Home(), "(none)");
  EXPECT_EQ(Home(), "(none)");
  setenv("QP_PLATFORM_HOME", "/tmp/appended", 1);  // into the terminator's slot
  EXPECT_EQ(Home(), "/tmp/appended");
  unsetenv("QP_PLATFORM_HOME");
  EXPECT_EQ(Home(), "(none)");
  setenv("QP_HOME_TEST_B", "b", 1);
  EXPECT_EQ(Home(), "(none)");
  unsetenv("QP_HOME_TEST_B");  // the last entry goes
  EXPECT_EQ(Home(), "(none)");
  static char entry[] = "QP_PLATFORM_HOME=/tmp/three";
  putenv(entry);
  EXPECT_EQ(Home(), "/tmp/three");
  EXPECT_EQ(qp::platform::PlatformHomePath(), "/tmp/three");
  if (before) setenv("QP_PLATFORM_HOME", saved.c_str(), 1);
  else unsetenv("QP_PLATFORM_HOME");
  EXPECT_EQ(Home(), before ? saved : "(none)");
}

}  // namespace
