// IMAP4 FETCH listing lines, EXISTS counts and the date text.
#include "client/imap_listing.h"

#include <gtest/gtest.h>

namespace qp::client {
namespace {

// Eight lines give three entries: a line needs both FETCH and a UID to count. The tag is passed as
// "a0007" yet stops the reading at "A0007 OK", so UID 122 after it is not listed.
TEST(ImapListing, FetchLines) {
  std::vector<ImapFetchEntry> entries;
  ParseImapFetchLines(
      "* 3 FETCH (UID 118 RFC822.SIZE 2301 FLAGS (\\Seen $Label1))\r\n"
      "* 4 EXISTS\r\n"
      "* 2 EXPUNGE\r\n"
      "* 1 FETCH (FLAGS (\\Seen))\r\n"                       // unsolicited update: no UID
      "* 4 fetch (flags () uid 120 rfc822.size 99999999999)\r\n"
      "* 5 FETCH (UID 121 FLAGS (\\Deleted))\r\n"
      "A0007 OK done\r\n"
      "* 6 FETCH (UID 122)\r\n",
      "a0007", &entries);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].uid, "118");
  EXPECT_EQ(entries[0].size, 2301);
  EXPECT_EQ(entries[0].flags, "(\\SEEN $LABEL1)");
  EXPECT_TRUE(entries[0].read);
  EXPECT_FALSE(entries[0].deleted);
  EXPECT_EQ(entries[1].uid, "120");
  // The announced 99999999999 does not fit a signed 32-bit size, so it is held at 2147483647
  // instead of wrapping.
  EXPECT_EQ(entries[1].size, 0x7FFFFFFF);
  EXPECT_EQ(entries[1].flags, "()");
  EXPECT_FALSE(entries[1].read);
  EXPECT_EQ(entries[2].flags, "(\\DELETED)");
  EXPECT_TRUE(entries[2].deleted);
  // UID 121 came without RFC822.SIZE, which leaves 0 and does not drop the entry.
  EXPECT_EQ(entries[2].size, 0);
}

TEST(ImapListing, ExistsCount) {
  EXPECT_EQ(ParseExistsCount("* FLAGS (\\Seen)\r\n* 17 EXISTS\r\n* 0 RECENT\r\nA1 OK\r\n"), 17);
  EXPECT_EQ(ParseExistsCount("* OK no count\r\n"), 0);
  EXPECT_TRUE(SelectShowsEmpty("* 0 exists\r\n"));
  // "10 EXISTS" contains the text "0 EXISTS", so the number has to be compared whole.
  EXPECT_FALSE(SelectShowsEmpty("* 10 EXISTS\r\n"));
}

TEST(ImapListing, DateText) {
  // The day number's fraction is the time of day and is dropped: .75 is 18:00 on the same date.
  std::string text;
  ASSERT_TRUE(FormatImapDate(45352.75, &text));  // 1 March 2024, evening
  EXPECT_EQ(text, "1-MAR-2024");
  ASSERT_TRUE(FormatImapDate(45356.0, &text));
  EXPECT_EQ(text, "5-MAR-2024");
  EXPECT_FALSE(FormatImapDate(3e7, &text));  // beyond 31 December 9999
}

}  // namespace
}  // namespace qp::client
