// LIST and LSUB answers: which lines are entries and what their names are.
#include "client/imap_list_parse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/imap_folder_name.h"

namespace qp::client {
namespace {

std::string Describe(const std::vector<ImapListEntry>& entries) {
  std::string out;
  for (const ImapListEntry& e : entries) out += e.flags + "|" + e.delimiter + "|" + e.mailbox + ";";
  return out;
}

TEST(ImapListParse, Table) {
  struct Row {
    const char* data;
    const char* entries;
  } rows[] = {
      {"* LIST (\\HasNoChildren) \"/\" \"INBOX\"\r\n", "(\\HasNoChildren)|/|INBOX;"},
      {"* LIST (\\HasNoChildren) \"/\" INBOX\r\n", "(\\HasNoChildren)|/|INBOX;"},
      {"* list () \".\" \"Sent Items\"\r\n", "()|.|Sent Items;"},
      // No hierarchy: NIL is no delimiter, not "N".
      {"* LIST (\\Noselect) NIL \"\"\r\n", "(\\Noselect)||;"},
      {"* LIST () NIL Flat\r\n", "()||Flat;"},
      // A backslash delimiter and escaped names are read as their value.
      {"* LIST () \"\\\\\" \"A\\\\B\"\r\n", "()|\\|A\\B;"},
      {"* LIST () \"/\" \"say \\\"hi\\\"\"\r\n", "()|/|say \"hi\";"},
      // A literal holds the whole name, blanks and quotes included.
      {"* LIST () \"/\" {12}\r\nMy \"Reports\"\r\n* LIST () \"/\" Next\r\n", "()|/|My \"Reports\";()|/|Next;"},
      {"* LIST () \"/\" {12}\r\nab\r\n", ""},  // shorter than announced
      // Tagged lines never are entries, whatever they look like.
      {"* LIST () \"/\" a\r\nA0003 OK List completed (0.001 + 0.000 secs).\r\n", "()|/|a;"},
      {"A0003 LIST () \"/\" fake\r\n", ""},
      {"*LIST () \"/\" x\r\n", ""},
      // Other untagged answers, and LSUB lines when LIST is asked for.
      {"* LSUB () \"/\" sub\r\n* OK [ALERT] x\r\n* LIST () \"/\" b\r\n", "()|/|b;"},
      // A skipped line's literal is skipped whole, so its bytes are not lines.
      {"* STATUS {22}\r\n* LIST () \"/\" hidden\r\n (MESSAGES 1)\r\n* LIST () \"/\" c\r\n", "()|/|c;"},
      // Incomplete entries.
      {"* LIST () \"/\"\r\n", ""},
      {"* LIST (\\Noselect \"/\" x\r\n", ""},
      {"* LIST () \"/\" \"open\r\n", ""},
      {"* LIST () \"/\" x", "()|/|x;"},
      {"", ""},
      // Modified UTF-7 names stay encoded; decoding is the caller's.
      {"* LIST () \".\" \"&AMQ-rger.Gr&APw-n\"\r\n", "()|.|&AMQ-rger.Gr&APw-n;"},
  };
  for (const Row& r : rows) EXPECT_EQ(Describe(ParseListEntries(r.data, "LIST")), r.entries) << r.data;
}

TEST(ImapListParse, LsubLinesForLsub) {
  const char* data = "* LSUB () \"/\" one\r\n* LIST () \"/\" two\r\nA0004 OK Lsub completed.\r\n";
  EXPECT_EQ(Describe(ParseListEntries(data, "LSUB")), "()|/|one;");
}

TEST(ImapListParse, EncodedNamesDecode) {
  auto entries = ParseListEntries("* LIST () \".\" \"&AMQ-rger.Gr&APw-n\"\r\n", "LIST");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(DecodeImapFolderName(entries[0].mailbox.c_str()), "\xc3\x84rger.Gr\xc3\xbcn");
}

}  // namespace
}  // namespace qp::client
