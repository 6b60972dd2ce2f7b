// Modified UTF-7 mailbox names: the encoder and decoder on fixed cases, on
// broken runs, and against glibc's UTF-7-IMAP converter on generated names.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "client/imap_folder_name.h"
#include "tests/support/test_support.h"

namespace {

using qp::test::U16;
using qp::test::U8;

struct Pair {
  const char* text;     // UTF-8
  const char* encoded;  // modified UTF-7
};

// Both directions.
const Pair kPairs[] = {
    {"", ""},
    {"INBOX.Sent Items", "INBOX.Sent Items"},
    {"Entw\xC3\xBC" "rfe", "Entw&APw-rfe"},
    {"\xE5\x8F\xB0\xE5\x8C\x97", "&U,BTFw-"},  // U+53F0 U+5317: "," for "/"
    {"A&B", "A&-B"},
    {"&&", "&-&-"},
    {"\xEF\xAC\x81", "&+wE-"},  // U+FB01: a "+" digit stays
    {"\x1F", "&AB8-"},
    {"\x7F", "&AH8-"},
    {"a\x1F" "b\x7F", "a&AB8-b&AH8-"},
    {"\xF0\x9F\x98\x80", "&2D3eAA-"},  // U+1F600 as its surrogate pair
    {"~peter/mail/\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E/\xE5\x8F\xB0\xE5\x8C\x97",
     "~peter/mail/&ZeVnLIqe-/&U,BTFw-"},
    {"\xC3\xA4\xC3\xB6 \xC3\xBC", "&AOQA9g- &APw-"},
};

TEST(ImapFolderName, EncodesAndDecodesTheTable) {
  for (const Pair& p : kPairs) {
    EXPECT_EQ(EncodeImapFolderNameUtf8(p.text), p.encoded) << p.text;
    EXPECT_EQ(EncodeImapFolderName(U16(p.text).c_str()), p.encoded) << p.text;
    EXPECT_EQ(EncodedImapFolderName(p.text), p.encoded) << p.text;
    EXPECT_EQ(DecodeImapFolderName(p.encoded), p.text) << p.encoded;
  }
  EXPECT_EQ(EncodeImapFolderName(nullptr), "");
  EXPECT_EQ(EncodeImapFolderNameUtf8(nullptr), "");
  EXPECT_EQ(DecodeImapFolderName(nullptr), "");
}

TEST(ImapFolderName, RunOfExactlyTheGivenUnits) {
  const char16_t units[] = {0x53F0, 0x5317, 0};
  EXPECT_EQ(ModifiedUtf7Run(units, -1), "&U,BTFw-");
  EXPECT_EQ(ModifiedUtf7Run(units, 1), "&U,A-");
  EXPECT_EQ(ModifiedUtf7Run(units, 0), "&-");
  const char16_t ascii[] = u"ab";  // units given to a run are always encoded
  EXPECT_EQ(ModifiedUtf7Run(ascii, 2), "&AGEAYg-");
}

// Decoding what no encoder makes: text outside runs is copied, a run ends at
// its own "-", and a broken run keeps what decodes.
TEST(ImapFolderName, DecodesMalformedNames) {
  const Pair kCases[] = {
      {"abc&xyz", "abc&xyz"},        // no closing "-": the rest as it is
      {"x&", "x&"},
      {"&", "&"},
      {"&U,BTFw-&", "\xE5\x8F\xB0\xE5\x8C\x97&"},
      {"caf\xC3\xA9\t", "caf\xC3\xA9\t"},  // 8-bit and control bytes outside runs
      {"&U/BTFw-", "\xE5\x8F\xB0\xE5\x8C\x97"},  // "/" is read as ","
      {"&AGEA-", "a"},                // stray bits at the end are dropped
      {"&AG-", ""},                   // fewer than 16 bits: nothing
      {"&AGE!-x", "a!x"},             // a character outside the alphabet ends the digits
      {"&AGE.-&AGI-", "a.b"},         // the next run starts after the first "-" only
      {"&AGE&AGI-c", "a&AGIc"},       // an "&" inside a run is not a new run
      {"&AG!E-rest", "!Erest"},
      {"&AAAAYQ-", "a"},              // a NUL unit is left out
      {"&2D0-", "\xEF\xBF\xBD"},      // a lone surrogate half
  };
  for (const Pair& c : kCases) EXPECT_EQ(DecodeImapFolderName(c.text), c.encoded) << c.text;
}

// A code point from a mix that reaches every encoder path: direct ASCII
// ("&" included), controls and DEL, Latin-1, the BMP and beyond it.
char32_t RandomCodePoint(std::mt19937& rng) {
  switch (std::uniform_int_distribution<int>(0, 5)(rng)) {
    case 0: return std::uniform_int_distribution<char32_t>(0x20, 0x7E)(rng);
    case 1: return U'&';
    case 2: return std::uniform_int_distribution<char32_t>(1, 0x1F)(rng) | (rng() % 8 == 0 ? 0x7F : 0);
    case 3: return std::uniform_int_distribution<char32_t>(0xA0, 0x7FF)(rng);
    case 4: return std::uniform_int_distribution<char32_t>(0x3000, 0xD7FF)(rng);
    default: return std::uniform_int_distribution<char32_t>(0x10000, 0x10FFFF)(rng);
  }
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::vector<std::string> GeneratedNames() {
  std::mt19937 rng(20261227);
  std::vector<std::string> names;
  for (int i = 0; i < 400; ++i) {
    std::string name;
    int length = std::uniform_int_distribution<int>(1, 12)(rng);
    for (int j = 0; j < length; ++j) {
      char32_t c = RandomCodePoint(rng);
      if (c == U'|') c = U'_';  // the separator of the batch below
      AppendUtf8(name, c);
    }
    names.push_back(name);
  }
  return names;
}

// All names through one iconv run, separated by "|" (printable, so it also
// separates the runs of the encoded form); the pieces of the answer.
std::vector<std::string> Iconv(const char* from, const char* to, const std::vector<std::string>& names) {
  std::string input;
  for (const std::string& name : names) input += name + "|";
  std::string out;
  int rc = qp::test::RunProgram({"iconv", "-f", from, "-t", to}, input, &out);
  EXPECT_EQ(rc, 0) << "iconv " << from << " -> " << to;
  std::vector<std::string> pieces;
  size_t start = 0;
  for (size_t bar; (bar = out.find('|', start)) != std::string::npos; start = bar + 1) {
    pieces.push_back(out.substr(start, bar - start));
  }
  return pieces;
}

TEST(ImapFolderName, AgreesWithGlibcOnGeneratedNames) {
  std::vector<std::string> names = GeneratedNames();
  std::vector<std::string> theirs = Iconv("UTF-8", "UTF-7-IMAP", names);
  ASSERT_EQ(theirs.size(), names.size());
  std::vector<std::string> ours;
  for (size_t i = 0; i < names.size(); ++i) {
    ours.push_back(EncodeImapFolderNameUtf8(names[i].c_str()));
    EXPECT_EQ(ours[i], theirs[i]) << "encoding name " << i;
    EXPECT_EQ(DecodeImapFolderName(theirs[i].c_str()), names[i]) << "decoding glibc's form of name " << i;
  }
  EXPECT_EQ(Iconv("UTF-7-IMAP", "UTF-8", ours), names) << "glibc decoding our forms";
}

}  // namespace
