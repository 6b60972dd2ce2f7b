// The POP3 data stream fed split at every byte, and dot-unstuffing.
#include "client/pop3_retrieve.h"

#include <gtest/gtest.h>

#include <vector>

namespace qp::client {
namespace {

// Holds the message twice: stepped is joined from what each Feed reported, message is taken whole
// at the end. Comparing the two shows bytes lost, repeated or reported too early.
struct Fed {
  bool ended = false;
  std::string stepped;  // what the steps reported as message data
  std::string message;
  std::string status;
};

// Feeds stream in two chunks cut at cut, or byte by byte when cut is npos.
Fed FeedSplit(const std::string& stream, size_t cut) {
  Pop3RetrieveStream reader(100, false);
  Fed fed;
  // One step serves all feeds, so its data is appended to fed before the next Feed fills it again.
  Pop3RetrieveStream::Step step;
  std::vector<std::string_view> parts;
  if (cut == std::string::npos)
    for (size_t i = 0; i < stream.size(); ++i) parts.push_back(std::string_view(stream).substr(i, 1));
  else
    parts = {std::string_view(stream).substr(0, cut), std::string_view(stream).substr(cut)};
  for (std::string_view part : parts) {
    // A cut at 0 or at the stream's end leaves one part empty; only parts with bytes reach the
    // reader.
    if (part.empty()) continue;
    reader.Feed(part, &step);
    fed.stepped.append(step.data);
    if (step.statusCompleted) fed.status.assign(reader.StatusLine());
    if (step.ended) break;
  }
  fed.ended = reader.Ended();
  fed.message = reader.TakeMessage();
  return fed;
}

TEST(Pop3Retrieve, EndsAtTheTerminatorWhereverTheChunksSplit) {
  struct Case {
    const char* stream;
    const char* message;
  } cases[] = {
      {"+OK 12 octets\r\nSubject: a\r\n\r\nbody\r\n.\r\n", "Subject: a\r\n\r\nbody\r\n"},
      {"+OK\r\n.\r\n", ""},  // an empty message ends at once
      {"+OK\r\n\r\n.\r\n", "\r\n"},
      {"+OK\r\n..dot\r\nx\r\n...\r\n.\r\n", "..dot\r\nx\r\n...\r\n"},  // stuffed lines are no end
      {"+OK\r\nline.\r\n.\r\n", "line.\r\n"},
  };
  for (const Case& c : cases) {
    std::string stream = c.stream;
    // The loop runs one past the last real cut, and that extra turn becomes npos, the byte-by-byte
    // feed. The 8 bytes of "+OK\r\n.\r\n" give cuts 0 to 8, then turn 9 feeds single bytes.
    for (size_t cut = 0; cut <= stream.size() + 1; ++cut) {
      Fed fed = FeedSplit(stream, cut > stream.size() ? std::string::npos : cut);
      ASSERT_TRUE(fed.ended) << stream << " cut " << cut;
      EXPECT_EQ(fed.message, c.message) << "cut " << cut;
      // The steps must not hand out any byte of the terminator, even when a chunk ends inside it.
      // Stuffed dots stay doubled here, since removing them is the separate job of UnstuffDots.
      EXPECT_EQ(fed.stepped, c.message) << "cut " << cut;
      EXPECT_EQ(fed.status, stream.substr(0, stream.find('\n') + 1));
    }
  }
}

TEST(Pop3Retrieve, UnfinishedStreamDoesNotEnd) {
  // The inputs stop after the terminator's dot, after a whole line, inside the status line, and
  // after a line that merely ends in a dot.
  for (const char* stream : {"+OK\r\nbody\r\n.", "+OK\r\nbody\r\n", "+OK", "+OK\r\nx.\r\n"}) {
    Fed fed = FeedSplit(stream, 2);
    EXPECT_FALSE(fed.ended) << stream;
  }
}

TEST(Pop3Retrieve, SurplusAfterTheTerminatorIsKeptApart) {
  Pop3RetrieveStream reader(0, false);
  Pop3RetrieveStream::Step step;
  reader.Feed("+OK\r\nabc\r\n.\r\n+OK extra\r\n", &step);
  EXPECT_TRUE(step.ended);
  EXPECT_EQ(reader.TakeMessage(), "abc\r\n");
  // Bytes that arrive in the same chunk behind the terminator belong to the next reply, so they
  // must stay out of the message but still be available.
  EXPECT_EQ(reader.Surplus(), "+OK extra\r\n");
}

// A long line without a line feed, in many small chunks: every byte is
// handed out once, and a dot after the last line feed is still held back.
TEST(Pop3Retrieve, LongLineInSmallChunksIsHandedOutOnce) {
  const std::string line(300000, 'x');
  const std::string stream = "+OK\r\na\r\n" + line + "\r\n.\r\n";
  Pop3RetrieveStream reader(0, false);
  Pop3RetrieveStream::Step step;
  std::string stepped;
  // The stream has 300013 bytes, so it takes 301 feeds, and the last one brings 13 bytes with the
  // end of the line and the terminator.
  for (size_t at = 0; at < stream.size() && !reader.Ended(); at += 1000) {
    reader.Feed(std::string_view(stream).substr(at, 1000), &step);
    stepped.append(step.data);
  }
  ASSERT_TRUE(reader.Ended());
  EXPECT_EQ(stepped, "a\r\n" + line + "\r\n");
  EXPECT_EQ(reader.TakeMessage(), stepped);

  Pop3RetrieveStream held(0, false);
  held.Feed("+OK\r\nabc\r\n", &step);
  // The chunk ends in a dot at the start of a line. Whether it is data or the terminator depends
  // on the next bytes, so the step leaves it out.
  held.Feed(std::string(5000, 'y') + "\r\n.", &step);
  EXPECT_EQ(step.data, std::string(5000, 'y') + "\r\n") << "the dot may begin the terminator";
  held.Feed("\r\n", &step);
  EXPECT_TRUE(step.ended);
  // The held dot turned out to be the terminator, so the last step ends the message without adding
  // data.
  EXPECT_EQ(step.data, "");
}

TEST(Pop3Retrieve, BufferCapacity) {
  // A negative size counts as 0, which leaves the fixed 8192 bytes of headroom.
  EXPECT_EQ(ReceiveBufferCapacity(-5, false), 8192u);
  EXPECT_EQ(ReceiveBufferCapacity(1000, false), 9192u);
  // Without the flag the announced size is cut to 1 MiB before the headroom is added, so a huge
  // size cannot demand a huge buffer. With the flag the total itself stops at 262144, while small
  // sizes such as 1000 give 9192 either way.
  EXPECT_EQ(ReceiveBufferCapacity(0x7FFFFFFF, false), 1024u * 1024 + 8192);
  EXPECT_EQ(ReceiveBufferCapacity(10 * 1024 * 1024, true), 262144u);
  EXPECT_EQ(ReceiveBufferCapacity(1000, true), 9192u);
  std::string buffer;
  buffer.reserve(16);
  AppendGrowing(&buffer, std::string(100, 'x'));
  EXPECT_EQ(buffer.size(), 100u);
  EXPECT_GE(buffer.capacity(), 100u);
}

// A line that starts with two dots loses one of them. Dots inside a line and a line of one dot
// stay as they are.
TEST(Pop3Retrieve, UnstuffDots) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"a\r\n..b\r\n", "a\r\n.b\r\n"},
      {"..first\r\n", ".first\r\n"},
      {"a\r\n...\r\n", "a\r\n..\r\n"},
      {"a..b\r\n.\r\n", "a..b\r\n.\r\n"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(UnstuffDots(c.in), c.out) << c.in;
  EXPECT_TRUE(HasStuffedDots("..a"));
  // A bare line feed is enough to start a new line for this check.
  EXPECT_TRUE(HasStuffedDots("x\n..a"));
  EXPECT_FALSE(HasStuffedDots("x..a\n.b"));
}

}  // namespace
}  // namespace qp::client
