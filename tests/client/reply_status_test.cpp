// Status words of replies and the IMAP4 tag counter.
#include <gtest/gtest.h>

#include "client/command_tag.h"
#include "client/reply_status.h"

namespace qp::client {
namespace {

TEST(ReplyStatusWord, Table) {
  struct Row {
    bool pop3;
    const char* tag;
    const char* text;
    const char* status;
  } rows[] = {
      {true, nullptr, "+OK 2 320\r\n", "+OK"},
      {true, nullptr, "-ERR locked\r\n", "-ERR"},
      {true, nullptr, "", "-ERR"},
      {true, nullptr, " +OK\r\n", "-ERR"},
      {true, nullptr, "+OK", "+OK"},
      {false, "A0007", "A0007 OK done\r\n", "OK"},
      {false, "A0003", "A0003 OK List completed (0.001 + 0.000 secs).\r\n", "OK"},
      {false, "+", "+ dGVzdA==\r\n", "dGVzdA=="},
      {false, "*", "* OK ready\r\n", "OK"},
      {false, "*", "* PREAUTH hi\r\n", "PREAUTH"},
      {false, "A0001", "A0001OK", "BAD"},
      {false, "A0001", "A0001 \r\n", "BAD"},
      {false, "A0001", "", "BAD"},
      {false, nullptr, "OK fine\r\n", "OK"},
      {false, "", " \r\n", " \r\n"},
  };
  // A reply with no usable status word counts as a refusal: "-ERR" for POP3, "BAD" for a tagged
  // IMAP4 reply. "A0001OK" gives BAD because no space follows the tag, and " +OK" gives -ERR
  // because the word must come first. A null tag means there is nothing to skip.
  for (const Row& r : rows) {
    EXPECT_EQ(ReplyStatusWord(r.pop3, r.tag, r.text), r.status) << r.text;
  }
}

TEST(ImapTag, RunsFrom1To998AndOn) {
  LONG counter = 0;
  EXPECT_EQ(ImapTagText(NextImapTag(counter)), "A0001");
  // NextImapTag updates the counter it is given: 997 becomes 998, the last value used, and the
  // following call wraps to 1, not 0.
  counter = 997;
  EXPECT_EQ(ImapTagText(NextImapTag(counter)), "A0998");
  EXPECT_EQ(ImapTagText(NextImapTag(counter)), "A0001");
  EXPECT_EQ(counter, 1);
}

}  // namespace
}  // namespace qp::client
