// Message data received straight into its block: the IMAP4 literal window
// against the chunk-fed reader, the reply reader's direct receive over a
// chunk source (carry-over and spill in order) and the download block.
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "client/imap_retrieve.h"
#include "client/pop3_retrieve.h"
#include "client/reply_reader.h"

namespace qp::client {
namespace {

// Everything a reader can deliver from one stream, in a form that does not depend on where the
// pieces were cut, so two runs can be compared field by field.
struct Outcome {
  bool ok = true;
  std::vector<std::pair<std::string, std::string>> messages;  // uid, bytes
  std::string stepped;                                         // every step's data in order
  std::string lines;
  std::string tagged;
  std::string after;  // the surplus and what was never read
};

// Feeds stream in pieces of the given sizes (cycled). With direct, every
// byte of a message literal goes through the window instead, at most the
// piece size at a time.
Outcome Read(std::string_view stream, const std::vector<size_t>& pieces, bool direct,
             DownloadBlock::Kind kind = DownloadBlock::Kind::kMalloc) {
  ImapFetchReader reader("A0005", kind);
  ImapFetchReader::Step step;
  Outcome out;
  for (size_t i = 0; !stream.empty() && !reader.Ended(); ++i) {
    // Sizes {2, 7} give pieces of 2, 7, 2, 7 bytes and so on.
    size_t piece = pieces[i % pieces.size()];
    char* at = nullptr;
    // A window of 0 means the reader is not inside a message literal, so the bytes go through Feed
    // even in a direct run.
    if (size_t room = direct ? reader.LiteralWindow(piece, &at) : 0) {
      // The window may be larger than what is left of the stream; only the bytes really copied are
      // reported as received.
      size_t count = std::min(room, stream.size());
      std::copy(stream.begin(), stream.begin() + count, at);
      reader.LiteralReceived(count, &step);
      stream.remove_prefix(count);
    } else {
      std::string_view chunk = stream.substr(0, piece);
      stream.remove_prefix(chunk.size());
      if (!reader.Feed(chunk, &step)) {
        out.ok = false;
        break;
      }
    }
    out.stepped += step.data;
    for (const std::string& line : step.lines) out.lines += line;
  }
  for (FetchedMessage& m : reader.Messages()) out.messages.emplace_back(m.uid, std::string(m.bytes.View()));
  out.tagged = reader.TaggedLine();
  // Where the stream ends up depends on the piece size: a big piece leaves the rest in Surplus,
  // single bytes leave it unread. Joined, both give the same text.
  out.after = reader.Surplus() + std::string(stream);
  return out;
}

// Literal("a") is {1}, a line end and then a.
std::string Literal(const std::string& body) { return "{" + std::to_string(body.size()) + "}\r\n" + body; }

std::string RandomBody(std::mt19937& random, size_t size) {
  std::string body(size, 'x');
  // The fifteen characters can form false tags, line ends, braces and brackets, which a reader
  // must pass over by counting bytes rather than by looking at them.
  for (char& c : body) c = "A0005 OK\r\n*{}.)"[random() % 15];
  return body;
}

TEST(DirectReceive, TheLiteralWindowReadsWhatFeedingReads) {
  // A fixed seed, so a failing stream comes back on the next run.
  std::mt19937 random(28);
  // The fixed streams cover a tag inside a body, an empty literal, flags after a literal, surplus
  // behind the completion, a literal that is no message body, and an answer without messages.
  std::vector<std::string> streams = {
      "* 1 FETCH (UID 7 BODY[] " + Literal("Subject: x\r\n\r\nA0005 OK inside\r\n") + ")\r\nA0005 OK done\r\n",
      "* 1 FETCH (UID 8 BODY[] {0}\r\n)\r\nA0005 OK\r\n",
      "* 3 EXISTS\r\n* 1 FETCH (UID 7 BODY[] " + Literal("a") + ")\r\n* 2 FETCH (UID 9 BODY[HEADER] " +
          Literal("H: 1\r\n\r\n") + " FLAGS (\\Seen))\r\n* 1 EXPUNGE\r\nA0005 OK done\r\nsurplus",
      "* 1 FETCH (UID 3 BODY[] " + Literal("x") + " X-OTHER " + Literal("not a body") + ")\r\nA0005 OK\r\n",
      "A0005 NO gone\r\n",
  };
  for (int i = 0; i < 20; ++i) {
    std::string stream;
    for (int m = 0; m < 3; ++m)
      stream += "* " + std::to_string(m + 1) + " FETCH (UID " + std::to_string(100 + m) + " BODY[] " +
                Literal(RandomBody(random, random() % 40000)) + ")\r\n";
    streams.push_back(stream + "A0005 OK done\r\n");
  }
  // From single bytes, which split every line end, up to a piece larger than any of these streams.
  const std::vector<std::vector<size_t>> pieces = {{1}, {2, 7}, {8195}, {3, 100000}, {1 << 20}, {13, 1, 4096}};
  for (const std::string& stream : streams) {
    for (const std::vector<size_t>& piece : pieces) {
    for (DownloadBlock::Kind kind : {DownloadBlock::Kind::kMalloc, DownloadBlock::Kind::kString}) {
      // The fed run with the default block is the reference; the direct run must equal it for both
      // kinds of block.
      Outcome fed = Read(stream, piece, false), direct = Read(stream, piece, true, kind);
      SCOPED_TRACE(stream.substr(0, 60) + " piece " + std::to_string(piece[0]) + " kind " +
                   std::to_string(static_cast<int>(kind)));
      // Equality alone would also hold if both readers had failed.
      EXPECT_TRUE(direct.ok);
      EXPECT_EQ(direct.ok, fed.ok);
      EXPECT_EQ(direct.messages, fed.messages);
      EXPECT_EQ(direct.stepped, fed.stepped);
      EXPECT_EQ(direct.lines, fed.lines);
      EXPECT_EQ(direct.tagged, fed.tagged);
      EXPECT_EQ(direct.after, fed.after);
    }
    }
  }
}

TEST(DirectReceive, NoWindowOutsideAMessageLiteral) {
  ImapFetchReader reader("A0005");
  ImapFetchReader::Step step;
  char* at = nullptr;
  EXPECT_EQ(reader.LiteralWindow(100, &at), 0u);
  ASSERT_TRUE(reader.Feed("* 1 X-OTHER {4}\r\n", &step));
  EXPECT_EQ(reader.LiteralWindow(100, &at), 0u) << "another answer's literal is read as reply bytes";
  // The first bytes finish the other answer's literal, and the chunk stops exactly where the
  // ten-byte message literal begins.
  ASSERT_TRUE(reader.Feed("abcd\r\n* 2 FETCH (UID 1 BODY[] {10}\r\n", &step));
  // The window is the smaller of the request and the rest of the literal: 4 of 10, then 10 of 100.
  // Asking consumes nothing until LiteralReceived is called.
  EXPECT_EQ(reader.LiteralWindow(4, &at), 4u);
  EXPECT_EQ(reader.LiteralWindow(100, &at), 10u) << "never past the literal";
}

// A literal announced above the message bound is reserved up to the bound
// and grows from there as it arrives.
TEST(DirectReceive, ALiteralAboveTheBoundGrowsThroughTheWindow) {
  SetMessageLimitForTest(1000);
  std::string body(5000, 'b');
  Outcome fed = Read("* 1 FETCH (UID 2 BODY[] " + Literal(body) + ")\r\nA0005 OK\r\n", {700}, true);
  // Reset before the assertion, which may leave the function early and would otherwise pass the
  // small limit on to later tests.
  SetMessageLimitForTest(0);
  ASSERT_EQ(fed.messages.size(), 1u);
  EXPECT_EQ(fed.messages[0].second, body);
}

// Hands out one prepared chunk per call and returns false once they are used up.
class Chunks final : public ChunkSource {
 public:
  explicit Chunks(std::vector<std::string> chunks) : chunks_(chunks.begin(), chunks.end()) {}
  bool ReceiveChunk(std::string* out) override {
    if (chunks_.empty()) return false;
    // Appended, so bytes the caller already holds in the string are kept.
    out->append(chunks_.front());
    chunks_.pop_front();
    return true;
  }

 private:
  std::deque<std::string> chunks_;
};

TEST(DirectReceive, TheReplyReaderHandsOutCarriedBytesThenChunksInOrder) {
  Chunks source({"0123456789", "abc", "tail\r\n"});
  ReplyReader reader(source);
  std::string line;
  // The line is complete in the bytes passed in, so the source is not needed yet and CARRIED stays
  // behind for the next read.
  ASSERT_TRUE(reader.ReadUntil("\n", &line, "first\nCARRIED"));
  EXPECT_EQ(line, "first\n");
  std::string got;
  char buffer[4];
  // Four bytes are fewer than most chunks, so the rest of a chunk must be kept and handed out
  // before the next one. A return of 0 ends the loop.
  for (size_t n; (n = reader.ReceiveInto(buffer, sizeof buffer)) > 0;) got.append(buffer, n);
  EXPECT_EQ(got, "CARRIED0123456789abctail\r\n");
  EXPECT_TRUE(reader.CarryOver().empty());
}

TEST(DownloadBlockTest, AppendsCommitsCopiesAndGivesItsBlockAway) {
  DownloadBlock block;
  EXPECT_EQ(DownloadBlock(block).TakeString(), "");
  EXPECT_TRUE(block.empty());
  EXPECT_EQ(block, "");
  block.Append("head ");
  block.Grow(3);
  ASSERT_GE(block.Room(), 3u);
  // Writing into the window does not change the contents; Commit makes the three bytes part of the
  // block.
  std::copy_n("abc", 3, block.Window(3));
  block.Commit(3);
  EXPECT_EQ(block, "head abc");
  DownloadBlock copy(block);
  DownloadBlock moved(std::move(block));
  EXPECT_TRUE(block.empty());
  EXPECT_EQ(copy, "head abc");
  copy = moved;
  EXPECT_EQ(copy, "head abc");
  // Read before Release, which leaves the block empty and returns only the pointer.
  size_t size = moved.size();
  char* bytes = moved.Release();
  EXPECT_EQ(std::string(bytes, size), "head abc");
  EXPECT_TRUE(moved.empty());
  // Release passes ownership of the malloc block to the caller.
  std::free(bytes);
}

TEST(DownloadBlockTest, AStringBlockHandsItsStringOverWithoutACopy) {
  DownloadBlock block(DownloadBlock::Kind::kString);
  // Makes room for the later window, and puts the string on the heap: eight bytes could otherwise
  // sit inside the string object, where a move changes their address.
  block.Reserve(1000);
  block.Append("head ");
  char* window = block.Window(100);
  std::copy_n("abc", 3, window);
  block.Commit(3);  // less than the window
  EXPECT_EQ(block, "head abc");
  DownloadBlock copy(block);
  EXPECT_EQ(copy, "head abc");
  // Noted before the string is taken, so that equal addresses below show the buffer itself was
  // handed over.
  const char* where = block.View().data();
  std::string taken = block.TakeString();
  EXPECT_EQ(taken, "head abc");
  EXPECT_EQ(taken.data(), where);
  EXPECT_TRUE(block.empty());
  // The copy has its own bytes and is unaffected by the original giving its string away.
  EXPECT_EQ(copy.TakeString(), "head abc");
}

}  // namespace
}  // namespace qp::client
