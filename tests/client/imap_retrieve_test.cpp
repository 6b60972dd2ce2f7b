// The IMAP4 UID FETCH answer fed split at every byte.
#include "client/imap_retrieve.h"

#include <gtest/gtest.h>

#include <vector>

namespace qp::client {
namespace {

// Collects what the reader reports in two ways: stepped joins the data given out by each Feed,
// while messages holds the finished bodies. Comparing them shows that both views agree.
struct Fed {
  bool ok = true;
  bool ended = false;
  std::vector<FetchedMessage> messages;
  std::string stepped;
  std::string tagged;
  std::string surplus;
};

// Feeds stream cut at cut, or byte by byte when cut is npos.
Fed FeedSplit(const std::string& stream, size_t cut) {
  ImapFetchReader reader("A0005");
  Fed fed;
  // The parts are views into stream and copy nothing, so stream has to outlive the loop.
  std::vector<std::string_view> parts;
  if (cut == std::string::npos)
    for (size_t i = 0; i < stream.size(); ++i) parts.push_back(std::string_view(stream).substr(i, 1));
  else
    parts = {std::string_view(stream).substr(0, cut), std::string_view(stream).substr(cut)};
  ImapFetchReader::Step step;
  for (std::string_view part : parts) {
    // A cut at 0 or at the full length leaves one empty part, which is not fed.
    if (part.empty()) continue;
    if (!reader.Feed(part, &step)) {
      fed.ok = false;
      break;
    }
    fed.stepped += step.data;
    // Parts after the end are not fed. Surplus can therefore only come from the part that also
    // held the tagged line's last byte.
    if (step.ended) break;
  }
  fed.ended = reader.Ended();
  fed.messages = reader.Messages();
  fed.tagged = reader.TaggedLine();
  fed.surplus = reader.Surplus();
  return fed;
}

// Holds the reader's own tag at the start of a line, so a reader that looked for the tag without
// counting the literal would stop inside the body.
const std::string kBody = "Subject: x\r\n\r\nA0005 OK this body line begins with the tag\r\n* 9 EXISTS\r\n";
std::string Literal(const std::string& body) { return "{" + std::to_string(body.size()) + "}\r\n" + body; }

// In the fourth case the UID follows the literal and is not picked up: the message is still
// delivered, with an empty uid. A literal of zero bytes still makes a message.
TEST(ImapRetrieve, MessagesWhereverTheChunksSplit) {
  struct Case {
    std::string stream;
    std::vector<std::pair<std::string, std::string>> messages;  // uid, bytes
  } cases[] = {
      {"* 1 FETCH (UID 7 BODY[] " + Literal(kBody) + ")\r\nA0005 OK done\r\n", {{"7", kBody}}},
      // Untagged lines before, between and after the responses.
      {"* 3 EXISTS\r\n* 2 EXPUNGE\r\n* 1 FETCH (FLAGS (\\Seen))\r\n* 1 FETCH (UID 7 BODY[] " + Literal(kBody) +
           ")\r\n* 4 EXISTS\r\n* 2 FETCH (UID 9 BODY[HEADER] " + Literal("H: 1\r\n\r\n") +
           " FLAGS (\\Seen))\r\n* 1 EXPUNGE\r\nA0005 OK done\r\n",
       {{"7", kBody}, {"9", "H: 1\r\n\r\n"}}},
      {"* 1 FETCH (UID 8 BODY[] {0}\r\n)\r\nA0005 OK\r\n", {{"8", ""}}},
      {"* 1 FETCH (BODY[] " + Literal("x") + " UID 10)\r\nA0005 OK\r\n", {{"", "x"}}},
      {"A0005 NO [NONEXISTENT] gone\r\n", {}},
  };
  for (const Case& c : cases) {
    // The range runs one past the length to add a last round. For a stream of 20 bytes, 0 to 20
    // are cuts, and 21 becomes npos, which feeds it byte by byte.
    for (size_t cut = 0; cut <= c.stream.size() + 1; ++cut) {
      Fed fed = FeedSplit(c.stream, cut > c.stream.size() ? std::string::npos : cut);
      ASSERT_TRUE(fed.ok);
      ASSERT_TRUE(fed.ended) << c.stream << " cut " << cut;
      ASSERT_EQ(fed.messages.size(), c.messages.size()) << "cut " << cut;
      std::string all;
      for (size_t i = 0; i < c.messages.size(); ++i) {
        EXPECT_EQ(fed.messages[i].uid, c.messages[i].first);
        EXPECT_EQ(fed.messages[i].bytes, c.messages[i].second) << "cut " << cut;
        all += c.messages[i].second;
      }
      // The data handed out on the way is the bodies and nothing else: no markers, brackets or
      // untagged lines, wherever the cut fell.
      EXPECT_EQ(fed.stepped, all);
      EXPECT_EQ(fed.tagged.substr(0, 6), "A0005 ");
      EXPECT_TRUE(fed.surplus.empty());
    }
  }
}

// The literals of 5 and 7 bytes are filled exactly by "A0005" and "A0005" with its CRLF. Those
// bytes belong to the message, so the tagged line has yet to come.
TEST(ImapRetrieve, EndOnlyOnTheWholeTaggedLine) {
  const std::vector<std::string> streams = {
      "* 1 FETCH (UID 7 BODY[] " + Literal(kBody) + ")\r\nA0005 OK",  // tagged line not whole
      "* 1 FETCH (UID 7 BODY[] {5}\r\nA0005",
      "* 1 FETCH (UID 7 BODY[] {7}\r\nA0005\r\n",  // inside the literal
  };
  for (const std::string& stream : streams) {
    Fed fed = FeedSplit(stream, std::string::npos);
    EXPECT_FALSE(fed.ended) << stream;
  }
}

TEST(ImapRetrieve, SurplusAfterTheTaggedLine) {
  // The cut at 3 puts the end of the answer and the line after it into one part. The extra bytes
  // are handed back so that they are not lost to the next reader.
  Fed fed = FeedSplit("* 1 FETCH (UID 1 BODY[] {1}\r\nx)\r\nA0005 OK\r\n* 5 EXISTS\r\n", 3);
  ASSERT_TRUE(fed.ended);
  EXPECT_EQ(fed.surplus, "* 5 EXISTS\r\n");
}

TEST(ImapRetrieve, LiteralAbove32BitsIsAFault) {
  // 4294967296 is 2 to the power of 32, one more than 32 bits can hold. Feed fails as soon as the
  // marker line is complete, before any body byte.
  Fed fed = FeedSplit("* 1 FETCH (UID 1 BODY[] {4294967296}\r\n", 5);
  EXPECT_FALSE(fed.ok);
}

// A marker counts only at the end of its line and needs at least one digit, with an optional "+"
// behind the digits. UID is matched as a whole word, so "XUID 44" gives nothing.
TEST(ImapRetrieve, Markers) {
  size_t size = 0;
  bool tooLarge = false;
  EXPECT_TRUE(ParseLiteralMarker("* 1 FETCH (BODY[] {12}\r\n", &size, &tooLarge));
  EXPECT_EQ(size, 12u);
  EXPECT_TRUE(ParseLiteralMarker("x {3+}\r\n", &size, &tooLarge));
  EXPECT_FALSE(ParseLiteralMarker("x {}\r\n", &size, &tooLarge));
  EXPECT_FALSE(ParseLiteralMarker("x {1a}\r\n", &size, &tooLarge));
  EXPECT_FALSE(ParseLiteralMarker("x {12} y\r\n", &size, &tooLarge));
  EXPECT_EQ(FetchLineUid("* 1 FETCH (UID 44 BODY[] {1}"), "44");
  EXPECT_EQ(FetchLineUid("* 1 FETCH (XUID 44 BODY[] {1}"), "");
}

}  // namespace
}  // namespace qp::client
