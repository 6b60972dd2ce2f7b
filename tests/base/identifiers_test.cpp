#include "base/identifiers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <regex>
#include <set>

#include "platform/sys/time.h"

namespace {

// 2024-03-05 06:07:08.009 UTC, read as local time in a UTC process.
constexpr int64_t kFixedClock = 1709618828009;

TEST(Identifiers, MakeTimeStampIdAtAFixedClock) {
  setenv("TZ", "UTC", 1);
  tzset();
  qp::sys::SetClockForTesting(kFixedClock);
  const struct {
    LONG counter;
    const char* id;
  } cases[] = {{7, "020240305060708009007"}, {0, "020240305060708009000"},
               {1234, "0202403050607080091234"}};
  for (const auto& c : cases) EXPECT_EQ(MakeTimeStampId(c.counter), c.id) << c.counter;
  qp::sys::SetClockForTesting(-1);
}

TEST(Identifiers, NewGuidTextIsLowerCaseWithoutBraces) {
  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    const std::string text = NewGuidText();
    EXPECT_TRUE(std::regex_match(text, form)) << text;
    seen.insert(text);
  }
  EXPECT_EQ(seen.size(), 20u);
}

}  // namespace
