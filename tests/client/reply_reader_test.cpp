// The reply reader fed from scripted chunks, no socket.
#include "client/reply_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "platform/net/winsock_errors.h"
#include "platform/sys/lasterror.h"

namespace qp::client {
namespace {

// Hands out the given chunks one by one, then fails like a time-out.
class ScriptedChunks final : public ChunkSource {
 public:
  explicit ScriptedChunks(std::vector<std::string> chunks = {}) : chunks_(chunks.begin(), chunks.end()) {}
  void Add(const std::string& chunk) { chunks_.push_back(chunk); }
  // Appends one chunk per call to what the caller already holds. A failure leaves the output and
  // the count alone and is not final: a chunk added later makes the next call succeed.
  bool ReceiveChunk(std::string* out) override {
    if (chunks_.empty()) {
      sys::SetLastError(net::WSAETIMEDOUT);
      return false;
    }
    out->append(chunks_.front());
    chunks_.pop_front();
    ++received;
    return true;
  }
  int received = 0;

 private:
  std::deque<std::string> chunks_;
};

enum class Form { kReply, kOrContinuation };

struct Case {
  const char* name;
  bool pop3;
  const char* tag;
  Form form;
  std::string wire;    // everything the server sent
  std::string status;  // expected
  size_t textLength;   // bytes of the wire that belong to the reply (kAll: every byte)
  size_t dataLength;   // of those, bytes before the completing line
};

constexpr size_t kAll = std::string::npos;

const std::string kDovecotList =
    "* LIST (\\HasNoChildren) \"/\" INBOX\r\n"
    "A0003 OK List completed (0.001 + 0.000 secs).\r\n";
// The literal's 12 bytes are exactly "A0005 NO x\r\n", which looks like the completing line. A
// reader that looked only at line starts would stop there with NO; it has to skip the announced
// bytes first.
const std::string kFetchLiteral =
    "* 1 FETCH (BODY[] {12}\r\nA0005 NO x\r\n)\r\n"
    "A0005 OK Fetch completed.\r\n";

std::vector<Case> Cases() {
  std::vector<Case> cases = {
      {"Pop3Line", true, nullptr, Form::kReply, "+OK 2 320\r\n", "+OK", 11, 0},
      {"Pop3Refusal", true, "*", Form::kReply, "-ERR locked\r\n", "-ERR", 13, 0},
      {"Pop3LineThenListing", true, nullptr, Form::kReply, "+OK\r\n1 120\r\n.\r\n", "+OK", 5, 0},
      {"ImapGreeting", false, "*", Form::kReply, "* OK Dovecot ready.\r\n", "OK", 21, 0},
      {"DovecotTimingText", false, "A0003", Form::kReply, kDovecotList, "OK", kDovecotList.size(),
       kDovecotList.find("A0003")},
      {"TagIgnoresCase", false, "A0003", Form::kReply, "* 1 EXISTS\r\na0003 no nope\r\n", "no", 27, 12},
      {"LiteralIsNotALine", false, "A0005", Form::kReply, kFetchLiteral, "OK", kFetchLiteral.size(),
       kFetchLiteral.rfind("A0005")},
      {"Continuation", false, "A0007", Form::kOrContinuation, "+ eyJzdGF0dXMiOiI0MDAifQ==\r\n", "+", 28, 0},
      {"TaggedBeforeContinuation", false, "A0007", Form::kOrContinuation, "* x\r\nA0007 NO bad\r\n", "NO", kAll, 5},
      {"ContinuationIgnoredByPlainRead", false, "A0008", Form::kReply, "+ go\r\nA0008 BAD late\r\n", "BAD",
       22, 6},
      {"TagPlus", false, "+", Form::kReply, "* 2 EXISTS\r\n+ Ready for literal data\r\n", "Ready", kAll, 12},
  };
  // Turns kAll into the real length. Left as npos, it would make the substr call for the expected
  // carry-over throw.
  for (Case& c : cases) c.textLength = std::min(c.textLength, c.wire.size());
  return cases;
}

bool Read(ReplyReader& reader, const Case& c, Reply* reply) {
  return c.form == Form::kReply ? reader.ReadReply(c.pop3, c.tag, reply)
                                : reader.ReadReplyOrContinuation(c.pop3, c.tag, reply);
}

void Expect(const Case& c, const Reply& reply, const std::string& carry, const std::string& where) {
  SCOPED_TRACE(std::string(c.name) + where);
  EXPECT_EQ(reply.status, c.status);
  EXPECT_EQ(reply.text, c.wire.substr(0, c.textLength));
  EXPECT_EQ(reply.dataLength, c.dataLength);
  // Together with the text check this accounts for the whole wire: a byte lost, repeated or put on
  // the wrong side of the reply's end fails one of the two.
  EXPECT_EQ(carry, c.wire.substr(c.textLength));
}

TEST(ReplyReader, WholeReplies) {
  for (const Case& c : Cases()) {
    ScriptedChunks source({c.wire});
    ReplyReader reader(source);
    Reply reply;
    ASSERT_TRUE(Read(reader, c, &reply)) << c.name;
    Expect(c, reply, reader.CarryOver(), "");
  }
}

TEST(ReplyReader, SplitAtEveryBytePosition) {
  for (const Case& c : Cases()) {
    // Runs from 1 to size - 1 so that neither chunk is empty. The cuts fall inside tags, line
    // ends, the literal's length and its body.
    for (size_t at = 1; at < c.wire.size(); ++at) {
      ScriptedChunks source({c.wire.substr(0, at), c.wire.substr(at)});
      ReplyReader reader(source);
      Reply reply;
      ASSERT_TRUE(Read(reader, c, &reply)) << c.name << " split at " << at;
      // Bytes past the reply may still be waiting in the source.
      std::string rest = reader.CarryOver();
      // If the first chunk already held the complete reply, the second was never asked for. With
      // "+OK\r\n1 120\r\n.\r\n" cut at 7, the reader carries "1 " and the remainder is still in
      // the source, so it is added before comparing.
      if (source.received == 1) rest += c.wire.substr(at);
      Expect(c, reply, rest, " split at " + std::to_string(at));
    }
  }
}

TEST(ReplyReader, OneByteAtATime) {
  for (const Case& c : Cases()) {
    std::vector<std::string> bytes;
    for (char ch : c.wire) bytes.emplace_back(1, ch);
    ScriptedChunks source(bytes);
    ReplyReader reader(source);
    Reply reply;
    ASSERT_TRUE(Read(reader, c, &reply)) << c.name;
    EXPECT_EQ(reply.text, c.wire.substr(0, c.textLength)) << c.name;
    // Each chunk is one byte, so the receive count is the number of bytes taken. One receive more
    // than the reply needs could block on a live connection, where the server may have nothing
    // further to send.
    EXPECT_EQ(source.received, static_cast<int>(c.textLength)) << c.name << ": read past its reply";
  }
}

TEST(ReplyReader, TaggedLineMergedWithUntaggedIsFoundAndTheRestKept) {
  ScriptedChunks source({"* 4 EXISTS\r\nA0001 OK Idle completed.\r\n* 5 EXISTS\r\n* 1 RECENT\r\n"});
  ReplyReader reader(source);
  Reply reply;
  ASSERT_TRUE(reader.ReadReply(false, "A0001", &reply));
  EXPECT_EQ(reply.status, "OK");
  EXPECT_EQ(reply.Data(), "* 4 EXISTS\r\n");
  EXPECT_EQ(reply.CompletionLine(), "A0001 OK Idle completed.\r\n");
  EXPECT_EQ(reader.CarryOver(), "* 5 EXISTS\r\n* 1 RECENT\r\n");

  // The next reply starts with the carried lines, before anything is received.
  source.Add("A0002 OK Noop completed.\r\n");
  // The same Reply object is used again, so the read must replace its old contents, not add to
  // them.
  ASSERT_TRUE(reader.ReadReply(false, "A0002", &reply));
  EXPECT_EQ(reply.Data(), "* 5 EXISTS\r\n* 1 RECENT\r\n");
  EXPECT_EQ(reply.status, "OK");
  EXPECT_TRUE(reader.CarryOver().empty());
}

TEST(ReplyReader, CarryOverFeedsEveryKindOfRead) {
  ScriptedChunks source({"+OK 1 messages\r\n1 120\r\n.\r\nEXTRA"});
  ReplyReader reader(source);
  Reply reply;
  ASSERT_TRUE(reader.ReadReply(true, nullptr, &reply));
  EXPECT_EQ(reply.text, "+OK 1 messages\r\n");
  std::string listing;
  // The third argument is text already read; it begins the output and is searched too. That
  // matters for an empty listing, where the terminator's first "\r\n" is the one ending the status
  // line.
  ASSERT_TRUE(reader.ReadUntil("\r\n.\r\n", &listing, reply.text));
  EXPECT_EQ(listing, "+OK 1 messages\r\n1 120\r\n.\r\n");
  char exact[3];
  // Takes from the front of the carried "EXTRA" and leaves "RA" for the next read.
  EXPECT_EQ(reader.TakeCarried(exact, sizeof exact), 3u);
  EXPECT_EQ(std::string(exact, 3), "EXT");
  std::string chunk;
  // The reader's own ReceiveChunk hands out carried bytes before it asks the source, which is why
  // the count below is still 1.
  ASSERT_TRUE(reader.ReceiveChunk(&chunk));
  EXPECT_EQ(chunk, "RA");
  EXPECT_EQ(source.received, 1);
}

TEST(ReplyReader, DiscardedCarryOverIsNeverRead) {
  // A server that pushes a line right behind its STARTTLS answer.
  ScriptedChunks source({"A0001 OK Begin TLS negotiation now.\r\n* injected\r\n", "A0002 OK\r\n"});
  ReplyReader reader(source);
  Reply reply;
  ASSERT_TRUE(reader.ReadReply(false, "A0001", &reply));
  EXPECT_EQ(reader.CarryOver(), "* injected\r\n");
  // Without this call the carried line would open the A0002 reply, as carried lines do in the
  // merged-lines test, and plain-text bytes would be taken for part of the encrypted session.
  reader.DiscardCarryOver();
  ASSERT_TRUE(reader.ReadReply(false, "A0002", &reply));
  EXPECT_EQ(reply.text, "A0002 OK\r\n");
}

TEST(ReplyReader, ReadUntilIgnoresCaseAndCarriesTheRest) {
  ScriptedChunks source({"HTTP/1.1 200 ok\r\n\r", "\nbody"});
  ReplyReader reader(source);
  std::string head;
  ASSERT_TRUE(reader.ReadUntil("\r\n\r\n", &head));
  EXPECT_EQ(head, "HTTP/1.1 200 ok\r\n\r\n");
  EXPECT_EQ(reader.CarryOver(), "body");

  // The terminator is spread over three chunks, so the search has to reach back into bytes from
  // earlier receives.
  ScriptedChunks dots({"a\r\n.", "\r", "\nrest"});
  ReplyReader dotted(dots);
  std::string text;
  ASSERT_TRUE(dotted.ReadUntil("\r\n.\r\n", &text));
  EXPECT_EQ(text, "a\r\n.\r\n");
  EXPECT_EQ(dots.received, 3);

  ScriptedChunks none;
  ReplyReader upper(none);
  // The source is empty, so this succeeds only because the end is found in the initial text. What
  // follows the match moves to the carry-over, and the earlier contents of text are replaced.
  ASSERT_TRUE(upper.ReadUntil("end", &text, "data END more"));
  EXPECT_EQ(text, "data END");
  EXPECT_EQ(upper.CarryOver(), " more");
}

TEST(ReplyReader, LineWithoutEndIsBounded) {
  ScriptedChunks source;
  for (int i = 0; i < 20; ++i) source.Add(std::string(8195, 'x'));
  ReplyReader reader(source);
  Reply reply;
  // Cleared so that the error checked below must come from this read.
  sys::SetLastError(0);
  EXPECT_FALSE(reader.ReadReply(true, nullptr, &reply));
  EXPECT_EQ(sys::GetLastError(), net::WSAEMSGSIZE);
  // Nine chunks are 73,755 bytes of the 163,900 queued, so the reader has to give up on its own
  // limit. Draining the source would end in WSAETIMEDOUT instead.
  EXPECT_LE(source.received, 9);
  EXPECT_TRUE(reply.text.empty());
}

TEST(ReplyReader, FailedReceiveKeepsWhatArrived) {
  ScriptedChunks source({"* 1 EXISTS\r\nA00"});
  ReplyReader reader(source);
  Reply reply;
  EXPECT_FALSE(reader.ReadReply(false, "A0001", &reply));
  EXPECT_EQ(sys::GetLastError(), net::WSAETIMEDOUT);
  // The failed read hands out nothing, yet its bytes stay in the reader: the retry joins "A00" and
  // "01 OK\r\n" into the tagged line.
  EXPECT_TRUE(reply.text.empty());
  EXPECT_TRUE(reply.status.empty());
  source.Add("01 OK\r\n");
  ASSERT_TRUE(reader.ReadReply(false, "A0001", &reply));
  EXPECT_EQ(reply.text, "* 1 EXISTS\r\nA0001 OK\r\n");
}

}  // namespace
}  // namespace qp::client
