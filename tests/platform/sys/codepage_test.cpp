// Code-page conversions: single-byte pages against python's codecs, samples
// of the multi-byte pages, UTF-8 repair, and the Windows length and error
// rules.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/sys/codepage.h"
#include "platform/sys/codepage_table.h"
#include "platform/sys/lasterror.h"
#include "tests/support/test_support.h"

namespace qp::sys {
namespace {

using test::U16;

constexpr DWORD kInvalidParameter = 87;

// Asks for the length first, then fills a string of exactly that size. The byte count is passed
// explicitly, so NULs inside the input are converted and no terminator is added. A result of 0,
// which is also how failure is reported, gives an empty string.
std::u16string Decode(UINT cp, const std::string& bytes) {
  int n = MultiByteToWideChar(cp, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::u16string out(static_cast<size_t>(n), u'\0');
  if (n > 0) MultiByteToWideChar(cp, 0, bytes.data(), static_cast<int>(bytes.size()), out.data(), n);
  return out;
}

// Works in two calls like Decode. Both get the same default character, because its length can
// change the size needed. If the first call returns 0, the second is left out and usedDefault
// holds whatever the first call made of it.
std::string Encode(UINT cp, const std::u16string& text, BOOL* usedDefault = nullptr,
                   const char* defaultChar = nullptr) {
  int n = WideCharToMultiByte(cp, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                              defaultChar, usedDefault);
  std::string out(static_cast<size_t>(n), '\0');
  if (n > 0) {
    WideCharToMultiByte(cp, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                        defaultChar, usedDefault);
  }
  return out;
}

// What python cannot tell us: bytes its tables leave undefined but Windows
// maps. 0x80-0x9F of the ANSI pages (and 720) become the C1 controls; the
// other holes of the ANSI pages are private-use characters.
const std::map<UINT, std::map<int, char16_t>>& WindowsOnlyBytes() {
  // Built on the first call and kept until the process ends, so references into it stay valid.
  static const auto* table = [] {
    auto* t = new std::map<UINT, std::map<int, char16_t>>;
    (*t)[874] = {{0xDB, 0xF8C1}, {0xDC, 0xF8C2}, {0xDD, 0xF8C3}, {0xDE, 0xF8C4},
                 {0xFC, 0xF8C5}, {0xFD, 0xF8C6}, {0xFE, 0xF8C7}, {0xFF, 0xF8C8}};
    (*t)[1253] = {{0xAA, 0xF8F9}, {0xD2, 0xF8FA}, {0xFF, 0xF8FB}};
    (*t)[1255] = {{0xD9, 0xF88D}, {0xDA, 0xF88E}, {0xDB, 0xF88F}, {0xDC, 0xF890},
                  {0xDD, 0xF891}, {0xDE, 0xF892}, {0xDF, 0xF893}, {0xFB, 0xF894},
                  {0xFC, 0xF895}, {0xFF, 0xF896}};
    (*t)[1257] = {{0xA1, 0xF8FC}, {0xA5, 0xF8FD}};
    // This also adds rows for bytes python does define, such as 0x80 in 1252. They do no harm,
    // because the table is consulted only where python reports "--".
    for (UINT cp : {720u, 874u, 1250u, 1251u, 1252u, 1253u, 1254u, 1255u, 1256u, 1257u, 1258u}) {
      for (int b = 0x80; b <= 0x9F; ++b) (*t)[cp].emplace(b, static_cast<char16_t>(b));
    }
    return t;
  }();
  return *table;
}

// Both lists are indexed by the byte value.
struct Reference {
  std::vector<std::string> decode;  // per byte: 4 hex digits or "--"
  std::vector<std::string> encode;  // per byte: the byte python writes back, or "--"
};

std::map<UINT, Reference> PythonReference() {
  std::string out;
  std::string script = std::string(QP_SOURCE_DIR) + "/tests/platform/sys/sbcs_reference.py";
  // EXPECT and not ASSERT, because ASSERT needs a function that returns void. If the script fails,
  // the caller's check on the number of pages stops the test.
  EXPECT_EQ(test::RunProgram({"/usr/bin/python3", script}, "", &out), 0);
  std::map<UINT, Reference> pages;
  std::istringstream lines(out);
  std::string line;
  // A line holds the page number, the decode fields, a "|" and the encode fields, all separated by
  // blanks.
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    UINT cp = 0;
    fields >> cp;
    Reference& ref = pages[cp];
    std::string f;
    bool second = false;
    while (fields >> f) {
      if (f == "|") {
        second = true;
      } else {
        (second ? ref.encode : ref.decode).push_back(f);
      }
    }
  }
  return pages;
}

// Upper case and padded to four digits, the form the reference uses, so U+00E9 becomes "00E9".
std::string Hex4(char16_t u) {
  char buf[8];
  snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(u));
  return buf;
}

TEST(CodePage, SingleBytePagesMatchPythonAndWindows) {
  std::map<UINT, Reference> reference = PythonReference();
  // Without a lower bound, an empty reference would let the loop below pass without comparing
  // anything.
  ASSERT_GE(reference.size(), 50u);
  for (const auto& [cp, ref] : reference) {
    SCOPED_TRACE("code page " + std::to_string(cp));
    ASSERT_TRUE(IsValidCodePage(cp));
    ASSERT_EQ(ref.decode.size(), 256u);
    // Byte b stands at index b. As long as each byte gives exactly one unit, which the length
    // check confirms, decoded[b] belongs to byte b.
    std::string all(256, '\0');
    for (int b = 0; b < 256; ++b) all[b] = static_cast<char>(b);
    std::u16string decoded = Decode(cp, all);
    ASSERT_EQ(decoded.size(), 256u);
    auto extra = WindowsOnlyBytes().find(cp);
    for (int b = 0; b < 256; ++b) {
      SCOPED_TRACE("byte " + std::to_string(b));
      std::string want = ref.decode[b];
      // Stays -1 for a byte that neither python nor Windows maps. Such a byte has to decode to
      // U+FFFD, and its way back is not checked.
      int wantByte = -1;
      if (want == "--") {
        // Windows-only mapping, else a byte no table defines.
        bool windows = extra != WindowsOnlyBytes().end() && extra->second.count(b);
        want = windows ? Hex4(extra->second.at(b)) : "FFFD";
        if (windows) wantByte = b;
      } else {
        wantByte = std::stoi(ref.encode[b], nullptr, 16);
      }
      EXPECT_EQ(Hex4(decoded[b]), want);
      if (wantByte >= 0) {
        std::string back = Encode(cp, std::u16string(1, decoded[b]));
        ASSERT_EQ(back.size(), 1u);
        // Where several bytes share a character, any of them will do (python
        // keeps the last, ICU the control position).
        auto got = static_cast<unsigned char>(back[0]);
        // A different byte is accepted only if python decodes it to the same character as the one
        // we started from.
        if (got != wantByte) {
          EXPECT_EQ(ref.decode[got], ref.decode[b]);
        }
      }
    }
  }
}

// Pages python lacks: every byte decodes, and each byte whose character
// maps to no other byte comes back unchanged.
TEST(CodePage, EverySingleBytePageRoundTrips) {
  for (const CodePageEntry& page : AllCodePages()) {
    if (page.kind != CodePageKind::SingleByte) continue;
    SCOPED_TRACE("code page " + std::to_string(page.codePage));
    std::string all(256, '\0');
    for (int b = 0; b < 256; ++b) all[b] = static_cast<char>(b);
    std::u16string decoded = Decode(page.codePage, all);
    ASSERT_EQ(decoded.size(), 256u);
    // Counts how many bytes lead to each character, because a shared character cannot say which of
    // its bytes it came from.
    std::map<char16_t, int> uses;
    for (char16_t u : decoded) ++uses[u];
    for (int b = 0; b < 256; ++b) {
      // Skips undefined bytes and shared characters; what remains has exactly one byte to return
      // to.
      if (decoded[b] == 0xFFFD || uses[decoded[b]] > 1) continue;
      EXPECT_EQ(Encode(page.codePage, std::u16string(1, decoded[b])), std::string(1, char(b)))
          << "byte " << b;
    }
  }
}

// The text is kept as UTF-8, and codec is python's name for the page.
struct PythonSample {
  UINT cp;
  const char* codec;
  const char* utf8;
};

// Multi-byte and stateful pages: both directions agree with python on text
// inside the character sets both define the same way.
TEST(CodePage, MultiBytePagesMatchPythonSamples) {
  const PythonSample samples[] = {
      {932, "cp932", "日本語のテキスト、ｶﾀｶﾅ ①Ⅱ ～ ＼ A-z"},
      {936, "cp936", "简体中文，汉字与标点。ABC"},
      {949, "cp949", "한국어 텍스트 똠방각하 ABC"},
      {950, "cp950", "繁體中文，測試。ABC"},
      {50220, "iso2022_jp", "日本語 ABC かな"},
      {50225, "iso2022_kr", "한국어 ABC"},
      {51949, "euc_kr", "한국어 ABC"},
      {20936, "gb2312", "简体中文 ABC"},
      {52936, "hz", "ABC 简体中文 ABC"},
      {54936, "gb18030", "简体中文 ABC 😀 ÿ"},
      {65000, "utf_7", "Hi Mom -☺-! A≢Α."},
  };
  for (const PythonSample& s : samples) {
    SCOPED_TRACE(std::string("code page ") + std::to_string(s.cp));
    // The small program reads the UTF-8 text from its input and prints the encoded bytes as hex,
    // which keeps escape and control bytes out of the captured output.
    std::string code = std::string("import sys\nsys.stdout.write(sys.stdin.buffer.read().decode('utf-8')"
                                   ".encode('") + s.codec + "').hex())";
    std::string hex;
    ASSERT_EQ(test::RunProgram({"/usr/bin/python3", "-c", code}, s.utf8, &hex), 0);
    std::string bytes;
    // Two digits make one byte, so "93fa" becomes 0x93 0xFA.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
      bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    // Each direction is checked against python's bytes on its own, so two errors that cancel out
    // in a round trip are still found.
    EXPECT_EQ(test::U8(Decode(s.cp, bytes)), s.utf8);
    EXPECT_EQ(Encode(s.cp, U16(s.utf8)), bytes);
  }
}

TEST(CodePage, KnownOutputs) {
  // RFC 2152's own examples.
  EXPECT_EQ(Encode(65000, U16("A≢Α.")), "A+ImIDkQ.");
  // The shifted run "+Jjo" is closed by a "-" of its own, and the text's own "-" follows it, hence
  // two in a row.
  EXPECT_EQ(Encode(65000, U16("Hi Mom -☺-!")), "Hi Mom -+Jjo--!");
  // Shift-JIS bytes ICU lacks but Windows maps, and the controls kept in place.
  EXPECT_EQ(Decode(932, "\xA0\xFD\x80\x1A\x1C\x7F"), u"\uF8F0\uF8F1\u0080\u001A\u001C\u007F");
  EXPECT_EQ(Encode(932, u"\uF8F0\u001A\u001C\u007F"), "\xA0\x1A\x1C\x7F");
  // Half-width katakana: full-width in 50220, sound marks joined; SO/SI in 50222.
  EXPECT_EQ(Encode(50220, U16("ｶﾞｷﾟﾞ｡")), Encode(50220, U16("ガキ゜゛。")));
  // Half-width ka and its sound mark go in as two characters and come back as one full-width
  // letter, so this round trip is not the identity.
  EXPECT_EQ(Decode(50220, Encode(50220, U16("aｶﾞb"))), U16("aガb"));
  // 0x0E shifts to katakana and 0x0F shifts back; in between, the letter is a single seven-bit
  // byte.
  EXPECT_EQ(Encode(50222, U16("ｱ")), "\x0e\x31\x0f");
  EXPECT_EQ(Decode(50220, "\x1b(I1\x1b(B"), U16("ｱ"));
  // 936 has the euro at 0x80.
  EXPECT_EQ(Decode(936, "\x80"), u"\u20AC");
}

TEST(CodePage, SupportedPages) {
  const UINT pages[] = {
      37,    437,   500,   720,   737,   775,   850,   852,   855,   857,   858,   860,
      861,   862,   863,   864,   865,   866,   869,   870,   874,   875,   932,   936,
      949,   950,   1026,  1047,  1140,  1141,  1142,  1143,  1144,  1145,  1146,  1147,
      1148,  1149,  1250,  1251,  1252,  1253,  1254,  1255,  1256,  1257,  1258,  10000,
      10006, 10007, 10029, 10081, 20127, 20866, 20932, 20936, 20949, 21866, 28591, 28592,
      28593, 28594, 28595, 28596, 28597, 28598, 28599, 28603, 28605, 38598, 50220, 50221,
      50222, 50225, 51932, 51936, 51949, 52936, 54936, 65000, 65001};
  for (UINT cp : pages) {
    SCOPED_TRACE(cp);
    EXPECT_TRUE(IsValidCodePage(cp));
    // Each converter opens and carries digits there and back.
    EXPECT_EQ(Decode(cp, Encode(cp, u"0123456789")), u"0123456789");
  }
}

// Four threads alternate between a plain multi-byte page and one with shift states. If they shared
// a converter without protection, the state left by one thread could garble another's text.
TEST(CodePage, ConvertersServeThreadsApart) {
  const std::string sjis = "\x93\xfa\x96\x7b\x8c\xea";  // 日本語
  // ESC $ B switches to two-byte characters and ESC ( B back to ASCII. The backslash is the second
  // byte of a character, not an escape.
  const std::string jis = "\x1b$BF|K\\8l\x1b(B";
  std::vector<std::thread> threads;
  // The threads only count mismatches; the check is made once, after all of them have been joined.
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        if (Decode(932, sjis) != U16("日本語")) ++wrong;
        if (Encode(50220, U16("日本語")) != jis) ++wrong;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(CodePage, UnmappableBecomesDefaultChar) {
  BOOL used = FALSE;
  // The euro has a byte in 1252, 0x80. U+0100 has none and becomes "?", not a similar plain A.
  EXPECT_EQ(Encode(1252, u"\u20AC\u0100B", &used), "\x80?B");
  EXPECT_TRUE(used);
  // Set to the opposite of the expected result, so the check below shows that the call really
  // writes FALSE.
  used = TRUE;
  EXPECT_EQ(Encode(1252, u"plain", &used), "plain");
  EXPECT_FALSE(used);
  // The emoji is two UTF-16 units but yields one default character, and the caller's "*" replaces
  // "?".
  EXPECT_EQ(Encode(1252, u"a\U0001F600b", &used, "*"), "a*b");  // one per character
  EXPECT_EQ(Encode(932, u"\u0100\u65E5", &used), "?\x93\xfa");
  EXPECT_TRUE(used);
  // The replacement is written in ASCII, so no escape sequences appear around it.
  EXPECT_EQ(Encode(50220, u"A\u0100B", &used), "A?B");
  EXPECT_EQ(Encode(28591, u"\u0410"), "?");
  // The Thai letter U+0E01 is in none of these pages. Decoding the result again makes the check
  // independent of shift sequences.
  for (UINT cp : {936u, 949u, 950u, 20932u, 51949u, 52936u, 50225u}) {
    used = FALSE;
    // Stateful pages may add their shift sequences around it.
    EXPECT_EQ(Decode(cp, Encode(cp, u"a\u0E01b", &used)), u"a?b") << cp;
    EXPECT_TRUE(used) << cp;
  }
}

TEST(CodePage, Utf8RepairsEachMaximalInvalidSubsequence) {
  struct Case {
    std::string in;
    std::u16string out;
  };
  // A correct beginning that is cut short counts as one error, so E2 82 gives one U+FFFD. A byte
  // that cannot follow its lead ends the sequence at once: after E0, 80 is not allowed, so E0 80
  // 80 gives three.
  const Case cases[] = {
      {"\x80", u"\uFFFD"},
      {"a\xFF" "b", u"a\uFFFDb"},
      {"\xC0\x80", u"\uFFFD\uFFFD"},                        // overlong lead is no lead
      {"\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD"},              // overlong three-byte form
      {"\xE2\x82", u"\uFFFD"},                              // cut short at the end
      {"\xE2\x82" "A", u"\uFFFDA"},                         // cut short by a letter
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},              // encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},    // above U+10FFFF
      {"\xF0\x9F\x98", u"\uFFFD"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"\xE2\x82\xAC\xC3", u"\u20AC\uFFFD"},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(CP_UTF8, c.in), c.out) << c.in.size();
  // The literals are split because a hex escape takes in every hex digit after it and would
  // swallow the "A".
  EXPECT_EQ(Encode(CP_UTF8, u"\xD800" "A\U0001F600"), "\xEF\xBF\xBD" "A\xF0\x9F\x98\x80");
}

TEST(CodePage, Utf8EncodesEveryLengthAndRepairsLoneSurrogates) {
  struct Case {
    std::u16string in;
    std::string out;
  };
  // Takes the first and last character of each encoded length, from one byte to four, and then the
  // ways a surrogate can lack its partner. In the case with two high surrogates, only the first is
  // replaced; the second still finds its pair.
  const Case cases[] = {
      {u"", ""},
      {u"a\u007F", "a\x7F"},
      {u"\u0080\u07FF", "\xC2\x80\xDF\xBF"},
      {u"\u0800\uFFFF", "\xE0\xA0\x80\xEF\xBF\xBF"},
      {u"\U00010000\U0010FFFF", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
      {u"a\xD800", "a\xEF\xBF\xBD"},                       // high surrogate at the end
      {u"\xDC00" "a", "\xEF\xBF\xBD" "a"},                  // low surrogate alone
      {u"\xD800\xD800\xDC00", "\xEF\xBF\xBD\xF0\x90\x80\x80"},  // a pair after a lone one
      {std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
  };
  for (const Case& c : cases) EXPECT_EQ(Encode(CP_UTF8, c.in), c.out) << c.out.size();
}

TEST(CodePage, SizeQueryAndSmallBuffer) {
  // A length of -1 means up to and including the NUL, so three letters count as 4; an explicit
  // length of 3 leaves the terminator out.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", -1, nullptr, 0), 4);  // with the NUL
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", 3, nullptr, 0), 3);
  char16_t wide[4] = {u'x', u'x', u'x', u'x'};
  // Cleared first, so that an error left by an earlier call cannot satisfy the check.
  SetLastError(0);
  // One unit short: the call returns 0, not the number that would have fitted.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", -1, wide, 3), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", -1, wide, 4), 4);
  EXPECT_EQ(std::u16string(wide, 4), std::u16string(u"abc\0", 4));

  EXPECT_EQ(WideCharToMultiByte(1252, 0, u"\u00E9t\u00E9", -1, nullptr, 0, nullptr, nullptr), 4);
  // The terminator stays one NUL after stateful text.
  char jis[16] = {};
  // Three bytes switch in, two hold the character, three switch back and one is the NUL, 9 in all.
  EXPECT_EQ(WideCharToMultiByte(50220, 0, u"\u65E5", -1, jis, 16, nullptr, nullptr), 9);
  EXPECT_EQ(std::string(jis, 9), std::string("\x1b$BF|\x1b(B\0", 9));
  EXPECT_EQ(WideCharToMultiByte(CP_UTF7, 0, u"a", -1, jis, 16, nullptr, nullptr), 2);
  EXPECT_EQ(std::string(jis, 2), std::string("a\0", 2));
  char narrow[4] = {};
  SetLastError(0);
  // The letter takes two bytes, so two leave no room for the NUL and three are just enough.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u00E9", -1, narrow, 2, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u00E9", -1, narrow, 3, nullptr, nullptr), 3);
  EXPECT_EQ(std::string(narrow, 3), std::string("\xC3\xA9\0", 3));
}

TEST(CodePage, BadPagesAndArgumentsGive87) {
  // Being a known page number is not enough: 1200 and 1201 are UTF-16, which these functions do
  // not convert.
  for (UINT cp : {1200u, 1201u, 50932u, 50949u, 12345u, 42u, 1361u, 20105u}) {
    SCOPED_TRACE(cp);
    EXPECT_FALSE(IsValidCodePage(cp));
    char16_t wide[8];
    char narrow[8];
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(cp, 0, "abc", 3, wide, 8), 0);
    EXPECT_EQ(GetLastError(), kInvalidParameter);
    SetLastError(0);
    EXPECT_EQ(WideCharToMultiByte(cp, 0, u"abc", 3, narrow, 8, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), kInvalidParameter);
  }
  char16_t wide[8];
  SetLastError(0);
  // A source length of 0 is an error, not an empty conversion; only -1 asks for the length to be
  // found.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", 0, wide, 8), 0);
  EXPECT_EQ(GetLastError(), kInvalidParameter);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, nullptr, 3, wide, 8), 0);
  EXPECT_EQ(GetLastError(), kInvalidParameter);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", 3, nullptr, 8), 0);
  EXPECT_EQ(GetLastError(), kInvalidParameter);
  // Only a shift sequence: nothing to deliver.
  EXPECT_EQ(MultiByteToWideChar(50220, 0, "\x1b(B", 3, wide, 8), 0);
  EXPECT_EQ(GetLastError(), 1113u);
  // UTF-8 has no default character.
  BOOL used;
  // A non-null usedDefault is refused even when only the size is asked for.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"a", 1, nullptr, 0, nullptr, &used), 0);
  EXPECT_EQ(GetLastError(), kInvalidParameter);
  // A flag refused for UTF-8 has an error code of its own, distinct from a bad argument.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 1, "abc", 3, wide, 8), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
}

TEST(CodePage, AnsiAndThreadPages) {
  EXPECT_EQ(GetACP(), 1252u);
  EXPECT_EQ(Decode(CP_ACP, "\x80"), u"\u20AC");
  SetACPForTesting(1251);
  EXPECT_EQ(GetACP(), 1251u);
  // As long as the thread has no page of its own, it follows the ANSI page.
  EXPECT_EQ(GetThreadACP(), 1251u);
  EXPECT_EQ(Decode(CP_ACP, "\xC0"), u"\u0410");
  SetThreadACPForTesting(1253);
  EXPECT_EQ(GetThreadACP(), 1253u);
  EXPECT_EQ(Decode(CP_THREAD_ACP, "\xC1"), u"\u0391");
  // The thread's page does not affect CP_ACP: 0xC0 is still read as Cyrillic.
  EXPECT_EQ(Decode(CP_ACP, "\xC0"), u"\u0410");
  // Zero removes the setting. Both are removed here, so the thread page falls back to 1252 and
  // later tests in this process start from the defaults.
  SetThreadACPForTesting(0);
  SetACPForTesting(0);
  EXPECT_EQ(GetThreadACP(), 1252u);
  EXPECT_EQ(Decode(CP_OEMCP, "\xB3"), u"\u2502");  // box drawing in 437
}

TEST(CodePage, ThreadLocale) {
  EXPECT_EQ(GetThreadLocale(), 0x0409u);
  EXPECT_TRUE(SetThreadLocale(0x0407));
  EXPECT_EQ(GetThreadLocale(), 0x0407u);
  // The constant is resolved to the real locale id, so reading it back gives 0x0409 and not the
  // constant. This also undoes the change made above.
  EXPECT_TRUE(SetThreadLocale(LOCALE_SYSTEM_DEFAULT));
  EXPECT_EQ(GetThreadLocale(), 0x0409u);
  EXPECT_FALSE(SetThreadLocale(0));
  EXPECT_EQ(GetLastError(), kInvalidParameter);
}

}  // namespace
}  // namespace qp::sys
