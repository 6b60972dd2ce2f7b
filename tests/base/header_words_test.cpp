// RFC 2047 encoded words and RFC 2231 values: the decoder's rules, the
// unfolding that keeps folded words apart, the split of long texts into
// several words, and python's email package as the reference.
#include "base/header_words.h"

#include <gtest/gtest.h>

#include <string>

#include "base/base64.h"
#include "base/charsets.h"
#include "base/header_addresses.h"
#include "base/header_fields.h"
#include "base/string_convert.h"
#include "tests/base/mime_crosscheck.h"

namespace {

using qp::test::CrossCheck;
using qp::test::Hex;
using qp::test::Unhex;

// Starting from old content shows that each call replaces the result, even for null or empty text.
std::string Decode(const char* text, UINT codePage = 65001, UINT* last = nullptr) {
  std::string result = "stale";
  DecodeHeaderWords(text, result, codePage, last);
  return result;
}

// Converts to UTF-16 and back: a broken sequence would not return as the same bytes. The text is
// passed as a terminated string, so one with a zero byte inside counts as invalid.
bool IsValidUtf8(const std::string& s) {
  return WStringToMultiByte(MultiByteToWString(s.c_str(), 65001).c_str(), 65001) == s;
}

// Splits an encoded header into its words, checking the folding between them.
std::vector<std::string> Words(const std::string& encoded) {
  std::vector<std::string> words;
  size_t pos = 0;
  while (true) {
    // Without another fold the position is npos, and the length computed from it is larger than
    // what is left, so substr takes the rest as the last word.
    size_t fold = encoded.find("\r\n ", pos);
    words.push_back(encoded.substr(pos, fold - pos));
    if (fold == std::string::npos) return words;
    // Skips the CR, the LF and the blank, so the next piece starts at the word itself.
    pos = fold + 3;
  }
}

// Blanks between two encoded words vanish, while those between a word and plain text stay.
// Anything that is not a complete word with encoding B or Q is kept as written, and a language tag
// after "*" in the charset is ignored.
TEST(DecodeHeaderWords, Rules) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"=?utf-8?B?w6k=?= =?utf-8?B?w6k=?=", "\xC3\xA9\xC3\xA9"},
      {"=?iso-8859-1?Q?a_b?=", "a b"},
      {"Re: =?UTF-8?Q?=C3=A9?=", "Re: \xC3\xA9"},
      {"1+1=?", "1+1=?"},
      {"=?utf-8?X?abc?=", "=?utf-8?X?abc?="},
      {"=?utf-8?Q?abc", "=?utf-8?Q?abc"},
      {"a =?utf-8?Q?x?= b", "a x b"},
      {"=?iso-8859-1?q?caf=E9?=", "caf\xC3\xA9"},
      {"=?utf-8?Q?=C3?= =?UTF-8?Q?=A9?=", "\xC3\xA9"},  // one character split over two words
      {"=?utf-8*en?Q?x?=", "x"},
      {"=?koi8-r?B?8NLJ18XU?=", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
      {"=?utf-8?Q?a?= =?iso-8859-1?Q?=E9?=", "a\xC3\xA9"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.in), c.out) << c.in;
  EXPECT_EQ(Decode(nullptr), "");
}

TEST(DecodeHeaderWords, ReportsTheLastWordsCodePage) {
  // 77 is no expected answer, so the checks prove that each call writes the value: the page of the
  // last word (20866 for koi8-r), or 0 when there is no word or its charset is unknown.
  UINT last = 77;
  Decode("=?iso-8859-1?Q?a?= =?koi8-r?Q?b?=", 65001, &last);
  EXPECT_EQ(last, 20866u);
  Decode("plain", 65001, &last);
  EXPECT_EQ(last, 0u);
  Decode("=?x-unknown?Q?b?=", 65001, &last);
  EXPECT_EQ(last, 0u);
}

TEST(DecodeHeaderWords, ResultIsAlwaysUtf8) {
  // 8-bit text between words is read in the given code page too.
  EXPECT_EQ(Decode("Caf\xE9 =?utf-8?Q?=C3=A9?=", 1252), "Caf\xC3\xA9 \xC3\xA9");
  EXPECT_EQ(Decode("Caf\xE9", 1252), "Caf\xC3\xA9");
  // 28591 is ISO-8859-1, where the byte E9 is U+00E9; the caller's page stands in when the word
  // names no charset that can be used.
  EXPECT_EQ(Decode("=?x-unknown?Q?=E9?=", 28591), "\xC3\xA9") << "empty or unknown charset";
  EXPECT_EQ(Decode("=??Q?=E9?=", 28591), "\xC3\xA9");
  // FF and FE cannot occur in UTF-8, so these bytes have to be replaced or dropped, but the
  // readable letters beside them must survive.
  const std::string broken = Decode("=?utf-8?Q?=FF=FEab?= \xFF");
  EXPECT_TRUE(IsValidUtf8(broken)) << Hex(broken);
  EXPECT_NE(broken.find("ab"), std::string::npos);
  std::string inPlace = "=?utf-8?Q?a_b?=\r\n c";
  DecodeHeaderWords(inPlace.c_str(), inPlace, 65001);
  EXPECT_EQ(inPlace, "a b c") << "the result may be the text's own string";
  // The word's bytes end at a NUL.
  EXPECT_EQ(Decode("=?utf-8?Q?a=00b?="), "a");
}

TEST(DecodeHeaderWords, UnfoldingKeepsTheBlankOfTheFold) {
  // Unfolding removes just the CR LF. The blank or tab that starts the next line stays and
  // separates the words.
  EXPECT_EQ(Decode("This is a long subject\r\n that continues"),
            "This is a long subject that continues");
  EXPECT_EQ(Decode("a\r\n\tb"), "a\tb");
  EXPECT_EQ(Decode("Jane\r\n Doe"), "Jane Doe");
  // Encoded words split over folded lines still join.
  EXPECT_EQ(Decode("=?utf-8?Q?J=C3=B6rg?=\r\n =?utf-8?Q?_M=C3=BCller?="),
            "J\xC3\xB6rg M\xC3\xBC"
            "ller");
  // Between two encoded words even the tab of the fold goes, since white space there is part of
  // the folding and not of the text.
  EXPECT_EQ(Decode("=?utf-8?Q?a?=\r\n\t=?utf-8?Q?b?="), "ab");
  // One word whose text an older encoder broke with CR LF TAB.
  const std::string text(100, 'a');
  char* b64 = nullptr;
  // 100 bytes give 136 Base64 characters, more than one line of 76, so the separator lands inside
  // the word. The encoder allocates the buffer and the caller has to free it.
  Base64Encode(reinterpret_cast<const BYTE*>(text.data()), 100, &b64, true, 76, "\r\n\t");
  const std::string word = std::string("=?utf-8?B?") + b64 + "?=";
  std::free(b64);
  ASSERT_NE(word.find("\r\n\t"), std::string::npos);
  EXPECT_EQ(Decode(word.c_str()), text);
  // A fold inside a word disappears together with its blank, unlike a fold in plain text; a real
  // blank in a Q word would be written as "_" or "=20".
  EXPECT_EQ(Decode("=?utf-8?Q?ab\r\n cd?="), "abcd");
}

TEST(EncodeHeaderWord, PlainShortTextStays) {
  EXPECT_EQ(EncodeHeaderWord("Hello, world!", "utf-8"), "Hello, world!");
  EXPECT_EQ(EncodeHeaderWord("\xC3\xA9", "utf-8"), "=?utf-8?B?w6k=?=");
  // Plain ASCII is encoded as well when it holds an equals sign, a character that encoded words
  // are built from.
  EXPECT_EQ(EncodeHeaderWord("a=b", "utf-8"), "=?utf-8?B?YT1i?=");
  EXPECT_EQ(EncodeHeaderWord("", "utf-8"), "");
  EXPECT_EQ(EncodeHeaderWord(nullptr, "utf-8"), "");
  // Without a charset name no word can be labelled, so the result is empty even for plain text.
  EXPECT_EQ(EncodeHeaderWord("x", nullptr), "");
}

TEST(EncodeHeaderWord, LongTextBecomesSeveralShortWords) {
  struct Case {
    std::string text;  // UTF-8
    const char* charset;
  } cases[] = {
      {std::string(100, 'a'), "utf-8"},
      {std::string(77, 'b'), "iso-8859-1"},
      {"Gr\xC3\xBC\xC3\x9F"
       "e aus M\xC3\xBCnchen, " +
           std::string(30, 'x') + " \xE2\x82\xAC\xF0\x9F\x8E\x89" + std::string(20, 'y') +
           "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC",
       "utf-8"},
      {"\xE4\xBC\x9A\xE8\xAD\xB0\xE3\x81\xAE\xE8\xAD\xB0\xE4\xBA\x8B\xE9\x8C\xB2\xE3\x82\x92"
       "\xE9\x80\x81\xE4\xBB\x98\xE3\x81\x97\xE3\x81\xBE\xE3\x81\x99\xE4\xBC\x9A\xE8\xAD\xB0"
       "\xE3\x81\xAE\xE8\xAD\xB0\xE4\xBA\x8B\xE9\x8C\xB2\xE3\x82\x92\xE9\x80\x81\xE4\xBB\x98"
       "\xE3\x81\x97\xE3\x81\xBE\xE3\x81\x99\xE4\xBC\x9A\xE8\xAD\xB0\xE3\x81\xAE\xE8\xAD\xB0",
       "shift_jis"},
      {"\xE4\xBC\x9A\xE8\xAD\xB0\xE3\x81\xAE\xE8\xAD\xB0\xE4\xBA\x8B\xE9\x8C\xB2\xE3\x82\x92"
       "\xE9\x80\x81\xE4\xBB\x98\xE3\x81\x97\xE3\x81\xBE\xE3\x81\x99\xE4\xBC\x9A\xE8\xAD\xB0"
       "\xE3\x81\xAE\xE8\xAD\xB0\xE4\xBA\x8B\xE9\x8C\xB2\xE3\x82\x92\xE9\x80\x81\xE4\xBB\x98",
       "iso-2022-jp"},
  };
  for (const Case& c : cases) {
    const UINT page = CharsetToCodePage(c.charset);
    // EncodeHeaderWord expects bytes that are already in the named charset, so the UTF-8 text is
    // converted through UTF-16 first.
    const std::string bytes =
        WStringToMultiByte(MultiByteToWString(c.text.c_str(), 65001).c_str(), page);
    // An empty conversion would have nothing to split, so the case stops here with the name of the
    // charset.
    ASSERT_FALSE(bytes.empty()) << c.charset;
    const std::string encoded = EncodeHeaderWord(bytes.c_str(), c.charset);
    const auto words = Words(encoded);
    EXPECT_GT(words.size(), 1u) << encoded;
    for (const std::string& word : words) {
      // RFC 2047 allows an encoded word 75 characters, with the charset, the encoding and the
      // delimiters counted in.
      EXPECT_LE(word.size(), 75u) << word;
      EXPECT_EQ(word.rfind(std::string("=?") + c.charset + "?B?", 0), 0u) << word;
      // Each word stands alone: no character is cut between two words.
      const std::string alone = Decode(word.c_str());
      // EF BF BD is U+FFFD, the replacement character that a decoder puts in place of a broken
      // sequence. The words are decoded singly because decoding them together would join the
      // halves of a cut character and hide the cut.
      EXPECT_EQ(alone.find("\xEF\xBF\xBD"), std::string::npos) << c.charset << " " << word;
    }
    // Decoded together, the words must give the whole text without extra blanks where the folds
    // were.
    EXPECT_EQ(Decode(encoded.c_str()), c.text) << c.charset;
  }
}

TEST(EncodeHeaderWord, PythonReadsOurWords) {
  std::string input;
  std::vector<std::string> expected;
  for (const auto& row : CrossCheck("words-texts", 120)) {
    ASSERT_EQ(row.size(), 3u);
    // A row holds the charset name in clear, then in hex the text in that charset and the same
    // text in UTF-8. Hex keeps line breaks and 8-bit bytes from disturbing the line format.
    const std::string encoded = EncodeHeaderWord(Unhex(row[1]).c_str(), row[0].c_str());
    EXPECT_EQ(Decode(encoded.c_str()), Unhex(row[2])) << row[0] << " " << encoded;
    // The words are collected one per line and handed to Python in a single call after the loop.
    input += Hex(encoded) + "\n";
    expected.push_back(Unhex(row[2]));
  }
  const auto decoded = CrossCheck("words-decode", 0, input);
  // Answers are matched to texts by position, so the counts must agree before the loop indexes
  // both.
  ASSERT_EQ(decoded.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(Unhex(decoded[i][0]), expected[i]) << i;
}

TEST(DecodeHeaderWords, ReadsPythonsWords) {
  for (const auto& row : CrossCheck("words-gen", 150)) {
    ASSERT_EQ(row.size(), 2u);
    const std::string encoded = Unhex(row[0]);
    EXPECT_EQ(Decode(encoded.c_str()), Unhex(row[1])) << encoded;
  }
}

TEST(DecodeHeaderWords, FoldedFieldsReadAsPythonReadsThem) {
  for (const auto& row : CrossCheck("fold-gen", 100)) {
    ASSERT_EQ(row.size(), 3u);
    // The empty line closes the header block for GetHeaderField.
    const std::string header = Unhex(row[0]) + "\r\n\r\n";
    std::string subject, from, name, address;
    // The value arrives with its folds in place, and Decode unfolds it and decodes the words in
    // one step.
    ASSERT_TRUE(GetHeaderField(header.c_str(), "Subject", subject));
    EXPECT_EQ(Decode(subject.c_str()), Unhex(row[1])) << header;
    ASSERT_TRUE(GetHeaderField(header.c_str(), "From", from));
    // Here ParseAddress does the decoding itself, so the name is compared without a further call
    // to Decode.
    ParseAddress(from.c_str(), name, address, 65001, true);
    EXPECT_EQ(name, Unhex(row[2])) << header;
    EXPECT_EQ(address, "a@example.org");
  }
}

TEST(DecodeRfc2231Value, CharsetLanguageAndPlain) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"utf-8''%C3%A9t%C3%A9", "\xC3\xA9t\xC3\xA9"},
      {"iso-8859-1'en'%E9", "\xC3\xA9"},
      {"plain", "plain"},
      {"UTF-8'de'a%20b", "a b"},
      {"utf-8'a%0A  b", "a b"},  // no second apostrophe; pieces at LF joined by one blank
      {"''%E9", "\xC3\xA9"},     // no charset: the given code page (1252)
      {"koi8-r''%F0%D2", "\xD0\x9F\xD1\x80"},
  };
  for (const Case& c : cases) {
    std::string out = "stale";
    // The value reads charset'language'text with percent escapes. When the charset is empty, the
    // code page given here applies, so %E9 becomes U+00E9 through 1252.
    DecodeRfc2231Value(c.in, out, 1252);
    EXPECT_EQ(out, c.out) << c.in;
  }
}

// Joins the RFC 2231 sections of a parameter in order, as the attachment
// code does before decoding them as one value.
std::string JoinSections(const std::string& value, const std::string& key) {
  std::string joined, name, piece;
  // SplitHeaderValue returns null after the last piece, which ends the loop once that piece has
  // been handled.
  for (const char* p = value.c_str(); p;) {
    p = SplitHeaderValue(p, name, piece);
    // A prefix match collects "filename*" as well as numbered sections such as "filename*0*" and
    // "filename*1*". They are joined in the order they appear, without sorting by number.
    if (name.rfind(key, 0) != 0) continue;
    // The size check keeps a lone quote, which is both first and last character, from being taken
    // for a quoted pair.
    if (piece.size() >= 2 && piece.front() == '"' && piece.back() == '"') {
      piece = piece.substr(1, piece.size() - 2);
    }
    joined += piece;
  }
  return joined;
}

TEST(DecodeRfc2231Value, ReadsPythonsParameters) {
  for (const auto& row : CrossCheck("rfc2231-gen", 100)) {
    ASSERT_EQ(row.size(), 2u);
    const std::string header = Unhex(row[0]) + "\r\n\r\n";
    std::string value, decoded;
    ASSERT_TRUE(GetHeaderField(header.c_str(), "Content-Disposition", value));
    const std::string sections = JoinSections(value, "filename*");
    if (sections.empty()) {
      // Python writes a plain parameter when the name needs no encoding.
      EXPECT_TRUE(GetHeaderParameter(value.c_str(), "filename", decoded)) << header;
    } else {
      // The sections are decoded after joining because the charset stands just in the first one,
      // and a character's bytes may be spread over two.
      DecodeRfc2231Value(sections.c_str(), decoded, 65001);
    }
    EXPECT_EQ(decoded, Unhex(row[1])) << header;
  }
}

}  // namespace
