// The lines of a running IDLE: what counts as new mail, how the kept count
// follows EXPUNGE and EXISTS, and where the tagged completion stops the scan.
#include <gtest/gtest.h>

#include <string>

#include "client/idle_lines.h"

namespace {

using qp::client::IdleScan;
using qp::client::ScanIdleLines;

TEST(IdleLines, NewMailIsAGrowingCount) {
  // kept is the message count before the scan and after the count it must leave behind; the two
  // can be equal even though new mail was seen.
  struct Case {
    const char* name;
    LONG kept;
    const char* text;
    bool newMail;
    LONG after;
  };
  // Each line works on the running count, not on the starting one. With 3 kept, an EXPUNGE makes
  // it 2, so "3 EXISTS" is growth and new mail. Once raised, the result stays: 5 and then 4 still
  // reports new mail, with 4 as the count.
  const Case cases[] = {
      {"one more", 3, "* 4 EXISTS\r\n", true, 4},
      {"first message of an empty mailbox", 0, "* 1 EXISTS\r\n", true, 1},
      {"a shrink is no new mail", 3, "* 2 EXISTS\r\n", false, 2},
      {"the same count", 3, "* 3 EXISTS\r\n", false, 3},
      {"expunge then the same count again", 3, "* 2 EXPUNGE\r\n* 3 EXISTS\r\n", true, 3},
      {"expunge alone", 3, "* 1 EXPUNGE\r\n", false, 2},
      {"expunge never goes below zero", 0, "* 1 EXPUNGE\r\n", false, 0},
      {"keep-alive lines change nothing", 3, "* OK Still here\r\n", false, 3},
      {"lower case, tabs and blanks around", 3, "  *\t5 exists  \r\n", true, 5},
      {"several lines, the last count kept", 3, "* 5 EXISTS\r\n* 1 RECENT\r\n* 4 EXISTS\r\n", true, 4},
      {"no number is no count", 3, "* X EXISTS\r\n", false, 3},
      {"a count past 32 bits is ignored", 3, "* 99999999999 EXISTS\r\n", false, 3},
      {"no second blank", 3, "* EXISTS\r\n", false, 3},
      {"LF alone ends lines too", 3, "* 4 EXISTS\n* OK\n", true, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The count goes in and comes out through the same variable, so every case starts from its own
    // copy.
    LONG exists = c.kept;
    IdleScan scan = ScanIdleLines(c.text, "A0004", &exists);
    EXPECT_EQ(scan.newMail, c.newMail);
    EXPECT_EQ(exists, c.after);
    EXPECT_FALSE(scan.completed);
  }
}

TEST(IdleLines, TheTaggedCompletionEndsTheScan) {
  LONG exists = 3;
  // The tag matches without regard to case, while the completion comes back as it was received,
  // without its line end. The EXISTS before it still counts.
  IdleScan scan = ScanIdleLines("* 4 EXISTS\r\na0004 OK Idle completed.\r\n* 9 EXISTS\r\n", "A0004", &exists);
  EXPECT_TRUE(scan.completed);
  EXPECT_EQ(scan.completion, "a0004 OK Idle completed.");
  EXPECT_TRUE(scan.newMail);
  EXPECT_EQ(exists, 4) << "lines after the completion are not looked at";

  // The first scan left 4 here, so the count is put back before the variable is used again.
  exists = 3;
  // "A00045" begins with the tag but goes on with another digit, so a prefix match is not enough.
  // The continuation line that follows is no completion either.
  scan = ScanIdleLines("A00045 OK\r\n+ idling\r\n", "A0004", &exists);
  EXPECT_FALSE(scan.completed) << "a longer tag is another command's";
}

}  // namespace
