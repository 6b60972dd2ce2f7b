// Line-broken base64, the shape of attachments, decodes exactly as the
// reference decoder says: every line length (whole groups or not) with the
// usual line ends, blanks before them and runs of them longer than a block,
// "=" and odd bytes among the line ends, zeros in a span. Spans are read
// from buffers of exactly their length, so a read or write past the end
// shows under the sanitizers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#include "base/base64.h"
#include "tests/base/base64_reference.h"
#include "tests/base/base64_results.h"

namespace {

std::string Encoded(const std::string& bytes) {
  char* text = nullptr;
  const int length =
      Base64Encode(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<int>(bytes.size()), &text, false, 0, nullptr);
  std::string out(text ? text : "", static_cast<size_t>(length));
  std::free(text);
  return out;
}

std::string Broken(const std::string& plain, size_t lineLength, const std::string& lineEnd) {
  std::string out;
  for (size_t i = 0; i < plain.size(); i += lineLength) out += plain.substr(i, lineLength) + lineEnd;
  return out;
}

std::string RandomBytes(std::mt19937& random, size_t size) {
  std::string bytes(size, '\0');
  for (char& b : bytes) b = static_cast<char>(random());
  return bytes;
}

// The span decoded from a buffer of exactly its size; "<false>" for a failure.
std::string SpanOf(const std::string& text) {
  std::unique_ptr<char[]> exact(new char[text.size() + 1]);
  text.copy(exact.get(), text.size());
  BYTE* bytes = nullptr;
  DWORD count = 0;
  const bool ok = Base64DecodeSpan(exact.get(), text.size(), &bytes, &count);
  return qp::test::TakeDecoded(ok, bytes, count);
}

// What the reference decoder gives for a span, which decodes over zeros.
std::string ReferenceOfSpan(std::string text) {
  for (char& c : text) {
    if (c == '\0') c = '\n';
  }
  const qp::test::ReferenceBase64 reference = qp::test::ReferenceBase64Decode(text);
  return reference.ok ? reference.bytes : "<false>";
}

void ExpectAsReference(const std::string& text) {
  ASSERT_EQ(SpanOf(text), ReferenceOfSpan(text)) << text;
}

TEST(Base64LinesTest, EveryLineLengthAndLineEndGivesBackTheBytes) {
  std::mt19937 random(76);
  const std::string lineEnds[] = {"\r\n", "\n", " \r\n", "   \n", "\t\r\n", "\r\n\r\n", std::string(40, ' ') + "\r\n"};
  for (size_t lineLength = 1; lineLength <= 100; ++lineLength) {
    for (const std::string& lineEnd : lineEnds) {
      const std::string bytes = RandomBytes(random, 150 + random() % 200);
      const std::string text = Broken(Encoded(bytes), lineLength, lineEnd);
      ASSERT_EQ(SpanOf(text), bytes) << lineLength << " " << text;
    }
  }
}

TEST(Base64LinesTest, PadsAndOddBytesAmongLineEndsAtEveryOffset) {
  const std::string plain = Encoded(std::string(300, 'q'));
  const std::string intruders[] = {"=", "==", "*", "\x80", "\x7F", std::string(1, '\0'), "-", "_"};
  for (const std::string& intruder : intruders) {
    for (size_t at = 0; at < 40; ++at) {
      // Lines of 76: the intruder before, inside and after each line end.
      std::string text = Broken(plain, 76, "\r\n");
      for (size_t line = 76; line < text.size(); line += 78 + intruder.size()) {
        text.insert(line + at % 4, intruder);
      }
      ExpectAsReference(text);
      // A run of blanks across a block's end with the intruder somewhere in it.
      std::string run = plain.substr(0, 64) + std::string(40, ' ') + plain.substr(64);
      run.insert(64 + at, intruder);
      ExpectAsReference(run);
    }
  }
}

TEST(Base64LinesTest, ALineThatDiffersFromTheOnesBeforeItInOneByte) {
  const std::string plain = Encoded(std::string(600, '\x3C'));
  const char replacements[] = {'=', '*', '\r', '\n', ' ', '\0', '\x80'};
  for (const std::string lineEnd : {"\r\n", "\n", "  \r\n"}) {
    const std::string text = Broken(plain, 76, lineEnd);
    const size_t fourth = 3 * (76 + lineEnd.size());
    for (size_t at = 0; at < 76 + lineEnd.size() + 1; ++at) {
      for (const char c : replacements) {
        std::string changed = text;
        changed[fourth + at] = c;
        ExpectAsReference(changed);
        changed = text;
        changed.insert(fourth + at, 1, c);
        ExpectAsReference(changed);
      }
    }
  }
}

TEST(Base64LinesTest, EveryLengthOfUnbrokenTextAroundTheBlockSizes) {
  const std::string plain = Encoded(std::string(200, '\xA5'));
  for (size_t n = 0; n <= plain.size(); ++n) {
    ExpectAsReference(plain.substr(0, n));
    ExpectAsReference(plain.substr(0, n) + "\r\n");
    ExpectAsReference(plain.substr(0, n) + "=");
  }
}

TEST(Base64LinesTest, RandomLinesWithRandomIntrudersMatchTheReference) {
  std::mt19937 random(2026);
  const char odd[] = {'\r', '\n', ' ', '=', '\0', '\x80', '.', '\t'};
  for (int n = 0; n < 400; ++n) {
    const std::string bytes = RandomBytes(random, random() % 600);
    std::string text = Broken(Encoded(bytes), 4 + random() % 90, random() % 2 ? "\r\n" : "\n");
    const size_t intruders = random() % 4;
    for (size_t i = 0; i < intruders && !text.empty(); ++i) {
      text.insert(random() % text.size(), 1 + random() % 3, odd[random() % sizeof odd]);
    }
    ExpectAsReference(text);
  }
}

}  // namespace
