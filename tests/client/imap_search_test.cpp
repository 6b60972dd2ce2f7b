// The IMAP4 search key from the listing filters, SEARCH replies and batches.
#include "client/imap_search.h"

#include <gtest/gtest.h>

#include "platform/sys/lasterror.h"

namespace qp::client {
namespace {

// Sets the option bits alone; the other fields keep their defaults, so each case fills in just
// what it needs.
GetMailInfosSnapshot With(LONG options) {
  GetMailInfosSnapshot f;
  f.options = options;
  return f;
}

TEST(ImapSearch, KeyInItsFixedOrder) {
  struct Case {
    GetMailInfosSnapshot filter;
    const char* key;
  };
  std::vector<Case> cases;
  // 0x42 is 0x40 for the date and 0x2 for UNSEEN. FROM appears as well, without bit 1, because the
  // sender is filled in.
  GetMailInfosSnapshot f = With(0x42);
  f.sender = "ann";
  f.since = 45352;
  cases.push_back({f, "ALL UNSEEN FROM \"ann\" SINCE 1-MAR-2024"});
  // With both range bits set the sequence range is used and the UID range 9 is left out.
  f = With(0x8 | 0x10 | 0x4 | 0x200);
  f.seqRange = "1:5";
  f.uidRange = "9";
  cases.push_back({f, "ALL 1:5 SEEN DELETED"});
  f = With(0x10 | 0x400);
  f.uidRange = "3,7:*";
  cases.push_back({f, "ALL UID 3,7:* UNDELETED"});
  f = With(1);
  f.subject = "s";
  f.body = "b";
  // This one field replaces subject and body, which are missing from the expected key. Its quotes
  // and backslash are escaped, while toOrCc is added beside to and cc.
  f.subjectOrBody = "sb \"q\" \\";
  f.to = "t";
  f.cc = "c";
  f.toOrCc = "x";
  cases.push_back({f, "ALL TO \"t\" CC \"c\" TEXT \"sb \\\"q\\\" \\\\\" (OR TO \"x\" CC \"x\")"});
  f = With(1);
  f.subject = "s";
  f.header = " X-Mailer : Tool ";
  cases.push_back({f, "ALL SUBJECT \"s\" HEADER X-Mailer \"Tool\""});
  f = With(1);
  // A header filter without a colon has no name to search for. It is skipped, not refused.
  f.header = "no colon";
  cases.push_back({f, "ALL"});
  f = With(0x40);
  f.since = 2958465;  // 31 December 9999
  // 3000000 lies beyond the last valid day, 2958465, and the BEFORE part is simply left out.
  f.before = 3e6;
  cases.push_back({f, "ALL SINCE 31-DEC-9999"});
  for (const Case& c : cases) {
    std::string key;
    ASSERT_TRUE(BuildSearchKey(c.filter, &key)) << c.key;
    EXPECT_EQ(key, c.key);
  }
}

TEST(ImapSearch, ValuesThatCannotGoOnACommandLineAreRefused) {
  std::vector<GetMailInfosSnapshot> cases;
  GetMailInfosSnapshot f = With(1);
  // A line break inside the value would end the command and turn the rest into a second one.
  f.sender = "a\r\nA2 DELETE INBOX";
  cases.push_back(f);
  f = With(0x8);
  f.seqRange = "1:5 OR ALL";
  cases.push_back(f);
  f = With(0x10);
  f.uidRange = "";
  cases.push_back(f);
  f = With(1);
  f.header = "X Bad(name): v";
  cases.push_back(f);
  f = With(1);
  // The length is given because the constructor would otherwise stop at the NUL and store just
  // "a".
  f.toOrCc = std::string("a\0b", 3);
  cases.push_back(f);
  f = With(0x40);
  f.since = 3e7;
  cases.push_back(f);
  for (const GetMailInfosSnapshot& c : cases) {
    // On refusal the output keeps its old value. The error is reset first, so 87 must come from
    // this call.
    std::string key = "untouched";
    sys::SetLastError(0);
    EXPECT_FALSE(BuildSearchKey(c, &key));
    EXPECT_EQ(sys::GetLastError(), 87u);
    EXPECT_EQ(key, "untouched");
  }
}

TEST(ImapSearch, NeedsSearch) {
  EXPECT_FALSE(SnapshotNeedsSearch(With(0x200)));  // deleted-only alone lists everything
  EXPECT_FALSE(SnapshotNeedsSearch(With(0x8)));
  EXPECT_TRUE(SnapshotNeedsSearch(With(0x2)));
  EXPECT_TRUE(SnapshotNeedsSearch(With(0x40)));
  GetMailInfosSnapshot f = With(1);
  f.header = "X: y";
  EXPECT_TRUE(SnapshotNeedsSearch(f));
}

TEST(ImapSearch, SearchReplyUids) {
  // UIDs from several SEARCH lines are joined, with letter case and brackets ignored.
  EXPECT_EQ(ParseSearchUids("* SEARCH 3 5 9\r\n* 4 EXISTS\r\n* search (12)\r\n", "A0003"), "3 5 9 12");
  EXPECT_EQ(ParseSearchUids("* SEARCH\r\n", "A0003"), "");
  EXPECT_EQ(ParseSearchUids("* SEARCH 1\r\nA0003 OK\r\n* SEARCH 2\r\n", "a0003"), "1");
}

TEST(ImapSearch, Batches) {
  EXPECT_TRUE(UidFetchBatches("").empty());
  EXPECT_EQ(UidFetchBatches("1 2 3"), std::vector<std::string>{"1,2,3"});
  // Exactly 10240 characters: one batch.
  std::string exact;
  while (exact.size() < 10240) exact += exact.empty() ? "1" : " 1";
  // The list grows as "1 1 1" and reaches 10241 characters. Cut to 10240 it ends in a blank, which
  // becomes a digit so that the last item is not empty.
  exact.resize(10240);
  if (exact.back() == ' ') exact.back() = '2';
  EXPECT_EQ(UidFetchBatches(exact).size(), 1u);
  // Longer: cut at the first blank at or after position 10240.
  std::string longer = std::string(10238, '7') + " 12 34";
  // The sevens fill positions 0 to 10237 and "12" stands at 10239 and 10240. The first blank from
  // 10240 on is at 10241, so "12" stays in the first batch.
  auto batches = UidFetchBatches(longer);
  ASSERT_EQ(batches.size(), 2u);
  EXPECT_EQ(batches[0], std::string(10238, '7') + ",12");
  EXPECT_EQ(batches[1], "34");
}

}  // namespace
}  // namespace qp::client
