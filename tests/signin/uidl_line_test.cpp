// The UIDL file's line reader and writer, case by case.
#include <gtest/gtest.h>

#include <string>

#include "signin/uidl_line.h"
#include "tests/support/test_support.h"

namespace {

using qp::signin::UidlLine;
using qp::test::U16;
using qp::test::U8;

// In a row with loads false only the return value is checked, so its text fields and flags are
// fillers.
struct ParseCase {
  const char* line;
  bool loads;
  const char* serverUser;
  const char* uidl;
  const char* fileName;
  int flags;
};

// The loading rows show what the reader takes: a trailing CR, semicolons as well as commas, bare
// fields, separators kept inside quotes, blanks around a field, and an empty file name. In the row
// ending in 12x,extra the flags read as 12, because the number stops at the first other character,
// and the sixth field is ignored. The refused rows lack the flags, are empty, have a one-digit
// second, or name month 13.
const ParseCase kParseCases[] = {
    {"\"a#b#0\",\"U1\",\"/m/1.eml\",\"2024-03-05 06:07:08\",3\r", true, "a#b#0", "U1", "/m/1.eml", 3},
    {"\"a#b#0\";\"U1\";\"/m/1.eml\";\"2024-03-05 06:07:08\";3", true, "a#b#0", "U1", "/m/1.eml", 3},
    {"a#b#0,U1,/m/1.eml,2024-03-05 06:07:08,3", true, "a#b#0", "U1", "/m/1.eml", 3},
    {"\"a#b#0\",\"U,1\",\"f;x\",\"2024-03-05 06:07:08\",0", true, "a#b#0", "U,1", "f;x", 0},
    {" \"a#b#0\" , \"U1\" ,\"\",\"2024-03-05 06:07:08\",12x,extra", true, "a#b#0", "U1", "", 12},
    {"\"a#b#0\",\"U1\",\"f\",\"2024-03-05 06:07:08\"", false, "", "", "", 0},
    {"", false, "", "", "", 0},
    {"\"a#b#0\",\"U1\",\"f\",\"2024-03-05 06:07:0\",1", false, "", "", "", 0},
    {"\"a#b#0\",\"U1\",\"f\",\"2024-13-05 06:07:08\",1", false, "", "", "", 0},
};

TEST(UidlLine, ParsesOrSkipsEachCase) {
  for (const ParseCase& c : kParseCases) {
    UidlLine line;
    const std::u16string text = U16(c.line);
    ASSERT_EQ(qp::signin::ParseUidlLine(text, &line), c.loads) << c.line;
    if (!c.loads) continue;
    EXPECT_EQ(U8(line.serverUser), c.serverUser) << c.line;
    EXPECT_EQ(U8(line.uidl), c.uidl) << c.line;
    EXPECT_EQ(U8(line.fileName), c.fileName) << c.line;
    EXPECT_EQ(line.flags, c.flags) << c.line;
    // Each loading row carries this same time, so one literal serves them all.
    EXPECT_EQ(U8(qp::signin::FormatDownloadTime(line.downloadTime)), "2024-03-05 06:07:08") << c.line;
  }
}

TEST(UidlLine, WritesFourQuotedFieldsAndTheFlags) {
  UidlLine line;
  line.serverUser = u"mail.example.com#alice#0";
  line.uidl = u"Ab,c";
  line.fileName = u"/tmp/x.eml";
  line.downloadTime = qp::signin::ParseDownloadTime(u"2023-12-31 23:59:58");
  // A negative value checks that the sign survives both writing and reading.
  line.flags = -4;
  EXPECT_EQ(U8(qp::signin::FormatUidlLine(line)),
            "\"mail.example.com#alice#0\",\"Ab,c\",\"/tmp/x.eml\",\"2023-12-31 23:59:58\",-4\r\n");
  UidlLine back;
  ASSERT_TRUE(qp::signin::ParseUidlLine(qp::signin::FormatUidlLine(line), &back));
  EXPECT_EQ(back.uidl, u"Ab,c");
  EXPECT_EQ(back.flags, -4);
}

TEST(UidlLine, CutsAtEveryLineFeed) {
  // Only LF cuts: the CR stays on its line, where the parser accepts it, two LFs in a row give an
  // empty line, and a final LF opens no further one.
  auto lines = qp::signin::SplitUidlLines(u"a\r\nb\n\nc");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], u"a\r");
  EXPECT_EQ(lines[1], u"b");
  EXPECT_EQ(lines[2], u"");
  EXPECT_EQ(lines[3], u"c");
  EXPECT_EQ(qp::signin::SplitUidlLines(u"a\n").size(), 1u);
}

}  // namespace
