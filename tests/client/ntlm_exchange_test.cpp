// The login side of NTLM: user settings split into user and domain, the
// challenge taken from a server line, and the POP3 mechanism list read
// from what came with "+OK".
#include "client/ntlm_exchange.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qp::client {
namespace {

// A slash or backslash is looked for before "@", and the domain stands in front of it; with "@"
// the domain comes last. So a\b@c gives user b@c in domain a, and a@b\c gives user c in domain
// a@b. Without a separator the domain is empty.
TEST(NtlmUserSplit, SeparatorsAndOrder) {
  struct Case { const char* setting; const char* user; const char* domain; } cases[] = {
      {"DOM\\bob", "bob", "DOM"}, {"DOM/bob", "bob", "DOM"},   {"bob@dom.example", "bob", "dom.example"},
      {"bob", "bob", ""},         {"a\\b@c", "b@c", "a"},      {"a@b\\c", "c", "a@b"},
  };
  for (const auto& c : cases) {
    NtlmUser split = SplitNtlmUser(c.setting);
    EXPECT_EQ(split.user, c.user) << c.setting;
    EXPECT_EQ(split.domain, c.domain) << c.setting;
  }
}

TEST(NtlmChallengeLine, TextAfterTheFirstBlankTrimmed) {
  std::string challenge;
  EXPECT_TRUE(ChallengeOfLine("+ TlRMTVNTUAACAAAA \t\r\n", &challenge));
  EXPECT_EQ(challenge, "TlRMTVNTUAACAAAA");
  // The blank is required: without it the line is refused even though text follows the plus.
  EXPECT_FALSE(ChallengeOfLine("+TlRMTVNTUAACAAAA\r\n", &challenge));
}

class Chunks final : public ChunkSource {
 public:
  explicit Chunks(std::vector<std::string> chunks) : chunks_(std::move(chunks)) {}
  bool ReceiveChunk(std::string* out) override {
    if (next_ == chunks_.size()) return false;
    // Appends, so that bytes the reader still holds from an earlier chunk are kept.
    out->append(chunks_[next_++]);
    return true;
  }
  size_t next_ = 0;

 private:
  std::vector<std::string> chunks_;
};

// Only a line that is nothing but a dot ends the list. "X." does not, and the closing dot is
// recognised even when it and its line break arrive in separate chunks.
TEST(Pop3MechanismList, ReadFromTheChunkOfTheOkLine) {
  struct Case { std::vector<std::string> chunks; const char* list; const char* after; } cases[] = {
      {{"+OK\r\nPLAIN\r\nNTLM\r\n.\r\n"}, "PLAIN\r\nNTLM\r\n.\r\n", ""},
      {{"+OK\r\n.\r\n+ TlRM"}, ".\r\n", "+ TlRM"},
      {{"+OK\r\nX.\r\nNTLM\r\n", ".", "\r\n"}, "X.\r\nNTLM\r\n.\r\n", ""},
  };
  for (const auto& c : cases) {
    Chunks source(c.chunks);
    ReplyReader reader(source);
    Reply ok;
    // Must come first: it takes just the "+OK" line and leaves the rest of the chunk in the reader
    // for the list.
    ASSERT_TRUE(reader.ReadReply(true, nullptr, &ok));
    EXPECT_EQ(ok.text, "+OK\r\n");
    std::string list;
    ASSERT_TRUE(ReadPop3MechanismList(reader, &list));
    EXPECT_EQ(list, c.list);
    // Bytes behind the closing dot belong to the next reply and must stay in the reader.
    EXPECT_EQ(reader.CarryOver(), c.after);
  }
}

}  // namespace
}  // namespace qp::client
