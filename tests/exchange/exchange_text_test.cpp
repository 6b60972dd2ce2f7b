// Exchange date and address text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "exchange/exchange_text.h"
#include "platform/sys/time.h"

namespace {

using qp::exchange::FormatExchangeDate;
using qp::exchange::FormatNameAddress;

class ExchangeDate : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "Europe/Berlin", 1);
    // Makes the C library take up the TZ value just set.
    tzset();
  }
  void TearDown() override { qp::sys::SetClockForTesting(-1); }
};

// Days since 30 December 1899, the zero of a DATE: 45292 is 1 January 2024, and 31 + 29 days lead
// to 1 March.
constexpr DATE kMarch1st2024 = 45352.0;  // local midnight

TEST_F(ExchangeDate, TakesTheOffsetInForceNowWhateverTheDate) {
  qp::sys::SetClockForTesting(1720000000000);  // July 2024: two hours east
  // Berlin is one hour east on 1 March, yet two hours are taken off because the clock says July.
  // Midnight becomes 22:00 on 29 February.
  EXPECT_EQ(FormatExchangeDate(kMarch1st2024), "2024-02-29T22:00:00Z");
  qp::sys::SetClockForTesting(1705320000000);  // January 2024: one hour east
  EXPECT_EQ(FormatExchangeDate(kMarch1st2024), "2024-02-29T23:00:00Z");
}

TEST_F(ExchangeDate, DropsFractionsOfASecond) {
  qp::sys::SetClockForTesting(1705320000000);
  // 12:34:56.4 local
  DATE date = kMarch1st2024 + (12 * 3600 + 34 * 60 + 56.4) / 86400.0;
  EXPECT_EQ(FormatExchangeDate(date), "2024-03-01T11:34:56Z");
}

TEST(ExchangeAddress, NameAndAddress) {
  // A name equal to the address apart from letter case is dropped. Quotes or non-ASCII characters
  // turn the whole name into one encoded word, still within quotes.
  struct {
    const char* name;
    const char* address;
    const char* text;
  } cases[] = {
      {"Alice Smith", "alice@example.com", "\"Alice Smith\" <alice@example.com>"},
      {"ALICE@example.com", "alice@EXAMPLE.com", "alice@EXAMPLE.com"},
      {"", "alice@example.com", "\"\" <alice@example.com>"},
      {"", "", ""},
      {"Al \"the\" Pal", "al@example.com", "\"=?utf-8?B?QWwgInRoZSIgUGFs?=\" <al@example.com>"},
      {"J\xC3\xBCrgen", "j@example.com", "\"=?utf-8?B?SsO8cmdlbg==?=\" <j@example.com>"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatNameAddress(c.name, c.address), c.text) << c.name;
}

}  // namespace
