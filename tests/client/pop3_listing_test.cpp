// POP3 LIST, UIDL and STAT replies taken apart.
#include "client/pop3_listing.h"

#include <gtest/gtest.h>

namespace qp::client {
namespace {

TEST(Pop3Listing, EndsOnlyAtTheTerminatorLine) {
  constexpr size_t kNone = std::string_view::npos;
  struct Case {
    const char* body;
    // Offset just past the terminator's line break, where a following reply would begin. In "1
    // 120\r\n.\r\n" the first line takes 7 bytes and the terminator 3, which gives 10.
    size_t end;
  } cases[] = {
      {".\r\n", 3},                      // empty mailbox
      {".\r\n+OK next\r\n", 3},
      {"1 120\r\n.\r\n", 10},
      {"1 abc.\r\n", kNone},              // a UIDL ending in "." is no end
      {"1 abc.\r\n2 def\r\n", kNone},
      {"1 abc.\r\n2 def\r\n.\r\n", 18},
      {"1 120\r\n.\r", kNone},
      {"", kNone},
  };
  for (const Case& c : cases) EXPECT_EQ(Pop3MultiLineEnd(c.body), c.end) << c.body;
}

TEST(Pop3Listing, KeepsTheServersMessageNumbers) {
  std::vector<Pop3ListEntry> list;
  // After DELE 2 in the same session the server lists 1 and 3.
  ASSERT_TRUE(ParsePop3List("1 120\r\n3\t4500 \r\n4 99999999999\r\n5 x\r\n.\r\nignored\r\n", &list));
  // The line after the terminator is not parsed. It has no blank, so reading it would have failed
  // the whole call.
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].number, 1);
  EXPECT_EQ(list[0].size, 120);
  EXPECT_EQ(list[1].number, 3);
  // A tab separates the fields as well as a space does, and the blank after the size is dropped.
  EXPECT_EQ(list[1].size, 4500);
  EXPECT_EQ(list[2].size, 0x7FFFFFFF);  // clamped to 32 bits
  // A size that is no number counts as 0 and does not fail the listing.
  EXPECT_EQ(list[3].size, 0);

  std::vector<Pop3UidlEntry> uidls;
  ASSERT_TRUE(ParsePop3Uidl("3 uid-three.\r\n1 uid-one\r\n.\r\n", &uidls));
  Pop3UidlIndex index = IndexUidls(uidls);
  EXPECT_EQ(UidlForNumber(index, 1), "uid-one");
  EXPECT_EQ(UidlForNumber(index, 3), "uid-three.");
  // A number the server did not list gives an empty text.
  EXPECT_EQ(UidlForNumber(index, 4), "");
}

// A repeated number keeps its first UIDL and the later line adds no entry, so three lines give an
// index of two.
TEST(Pop3Listing, UidlIndexKeepsTheFirstEntryOfANumber) {
  std::vector<Pop3UidlEntry> uidls;
  ASSERT_TRUE(ParsePop3Uidl("2 first\r\n7 seven\r\n2 second\r\n.\r\n", &uidls));
  Pop3UidlIndex index = IndexUidls(uidls);
  EXPECT_EQ(index.size(), 2u);
  EXPECT_EQ(UidlForNumber(index, 2), "first");
  EXPECT_EQ(UidlForNumber(index, 7), "seven");
}

TEST(Pop3Listing, LineWithoutBlankIsRefused) {
  std::vector<Pop3ListEntry> list;
  EXPECT_FALSE(ParsePop3List("1 120\r\nbroken\r\n.\r\n", &list));
  std::vector<Pop3UidlEntry> uidls;
  EXPECT_FALSE(ParsePop3Uidl("nouid\r\n.\r\n", &uidls));
  // A listing of nothing but the terminator is a success with no entries, unlike the malformed
  // line before it.
  EXPECT_TRUE(ParsePop3Uidl(".\r\n", &uidls));
  EXPECT_TRUE(uidls.empty());
}

TEST(Pop3Listing, StatNeedsCountAndSize) {
  struct Case {
    const char* reply;
    bool ok;
    LONG count;
  } cases[] = {
      {"+OK 3 3600\r\n", true, 3},
      {"+OK\t12 0\r\n", true, 12},
      {"+OK 3\r\n", false, 0},
      {"+OK\r\n", false, 0},
      {"+OK \r\n", false, 0},
  };
  for (const Case& c : cases) {
    // Starts at a value no row expects, so a success that leaves count unwritten is noticed.
    LONG count = -1;
    EXPECT_EQ(ParsePop3StatCount(c.reply, &count), c.ok) << c.reply;
    if (c.ok) {
      EXPECT_EQ(count, c.count);
    }
  }
}

}  // namespace
}  // namespace qp::client
