// Text to HTML and HTML to text, the tokenizer and tag finder, and the
// entity table against python's html.entities.html5.
#include "base/html_text.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "base/html_entities.h"
#include "tests/base/mime_crosscheck.h"
#include "tests/support/test_support.h"

namespace {

using qp::test::U16;
using qp::test::U8;

std::string Text(const char* html) { return HtmlToText(html); }

TEST(TextToHtml, EscapesAndBreaks) {
  // The ampersand is left as it is, while angle brackets are escaped. The line break stays in the
  // output and <br> follows it.
  EXPECT_EQ(TextToHtml("a<b>&c\r\nd"), "a&lt;b&gt;&c\r\n<br>d");
  EXPECT_EQ(TextToHtml("\xC3\xA9\n"), "\xC3\xA9\n<br>");
  EXPECT_EQ(TextToHtml(""), "");
  EXPECT_EQ(TextToHtmlW(nullptr), u"");
}

// Entities need their semicolon and exact case, so "&AMP;" is known and "&Amp;" stays text.
// Numeric ones must fit one UTF-16 unit and not be zero, which is why 65536 stays as written.
// Block tags side by side give one line break, and a run of <br> leaves at most two empty lines.
TEST(HtmlToText, Rules) {
  struct Case {
    const char* html;
    const char* text;
  } cases[] = {
      {"<p>one</p><p>two</p>", "one\r\ntwo\r\n"},
      {"<br><br><br><br>x", "\r\n\r\nx"},
      {"Hello <b>world</b>", "Hello world"},
      {"a<script>var x = 1;</script>b", "ab"},
      {"a<SCRIPT>x</Script>b", "ab"},
      {"a<style>p { color: red }</style>b", "ab"},
      {"a<object data=x><param name=y></object>b", "ab"},
      {"x &amp; y &lt; z", "x & y < z"},
      {"&AMP;", "&"},
      {"&Amp;", "&Amp;"},
      {"&#65;&#x42;&#X43;", "ABC"},
      {"&#0;&#65536;&#;&#xZZ;", "&#0;&#65536;&#;&#xZZ;"},
      {"&amp b", "&amp b"},
      {"&amp&lt;", "&amp&lt;"},
      {"a &", "a &"},
      {"a & b", "a & b"},
      {"<a title='x>y'>link</a>", "link"},
      {"<!-->text", "text"},
      {"<!-- a comment -->text", "text"},
      {"&euro;&nbsp;&lang;&OverBar;&varphi;", "\xE2\x82\xAC\xC2\xA0\xE2\x9F\xA8\xC2\xAF\xCF\x86"},
      {"&frasl;", "&frasl;"},
      {"<div>a</div><div>b</div>", "a\r\nb\r\n"},
      {"<table><tr><td>a</td></tr></table>", "a\r\n"},
      {"a<hr>b", "a\r\nb"},
      {"line one\nline two", "line one\r\nline two"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Text(c.html), c.text) << c.html;
}

TEST(HtmlToText, MendedCases) {
  // A closing inline tag between words keeps the blank after it.
  EXPECT_EQ(Text("<b>Hello</b> world"), "Hello world");
  // A line break and blanks right after an inline tag shrink to one blank, while a line break
  // inside a run of text stays a break, as "line one" in Rules shows.
  EXPECT_EQ(Text("Hello</b>\r\n  world"), "Hello world");
  EXPECT_EQ(Text("<br>\n  next"), "\r\nnext");
  // A "<" inside a script does not swallow the rest of the text.
  EXPECT_EQ(Text("a<script>if (x<y) z();</script>b"), "ab");
  EXPECT_EQ(Text("a<style>a<b</STYLE >b"), "ab");
  // A script that never ends still hides the rest.
  EXPECT_EQ(Text("a<script>x<y"), "a");
  // An unterminated "<" is text, not a lost tag.
  EXPECT_EQ(Text("Hello <b"), "Hello <b");
  EXPECT_EQ(Text("if a < b then"), "if a < b then");
  // The apostrophe stands in text and must not open a quoted run, or the tags behind it would be
  // missed.
  EXPECT_EQ(Text("it's <b>x</b> < 5 &amp; more"), "it's x < 5 & more");
  // An unterminated comment still hides the rest.
  EXPECT_EQ(Text("a<!-- never closed <b>x</b>"), "a");
}

TEST(HtmlToText, NormalizeTextLines) {
  EXPECT_EQ(NormalizeTextLines(u"a\nb"), u"a\r\nb");
  // Four breaks become three, which leaves two empty lines between the texts.
  EXPECT_EQ(NormalizeTextLines(u"a\r\n\r\n\r\n\r\nb"), u"a\r\n\r\n\r\nb");
  EXPECT_EQ(NormalizeTextLines(u"\n"), u"\r\n");
  EXPECT_EQ(NormalizeTextLines(u""), u"");
}

TEST(HtmlTokens, Tokenizer) {
  std::u16string token;
  DWORD start = 9;
  DWORD end = 9;
  const char16_t* html = u"  <a href=\"x>\">text<!-- c -->";
  // Leading white space is skipped, so the tag starts at 2, and the ">" inside the quotes does not
  // close it. With its 13 characters the tag ends at 15, the offset just behind it.
  ASSERT_TRUE(NextHtmlTokenW(html, token, start, end));
  EXPECT_EQ(token, u"<a href=\"x>\">");
  EXPECT_EQ(start, 2u);
  EXPECT_EQ(end, 15u);
  // Offsets count from the pointer passed in, so the caller moves that pointer on by the last end
  // to get the next token.
  ASSERT_TRUE(NextHtmlTokenW(html + end, token, start, end));
  EXPECT_EQ(token, u"text");
  EXPECT_FALSE(NextHtmlTokenW(u" \r\n\t", token, start, end));
  EXPECT_EQ(token, u"");
  EXPECT_FALSE(NextHtmlTokenW(u"<a", token, start, end));
  EXPECT_FALSE(NextHtmlTokenW(nullptr, token, start, end));

  std::string bytes;
  EXPECT_EQ(NextHtmlToken("<!-- x --> y", bytes, nullptr, nullptr), 1);
  EXPECT_EQ(bytes, "<!-- x -->");
  DWORD e = 0;
  // The narrow form takes null for offsets the caller does not want. A text token loses its
  // leading blank but keeps the one before the next tag, so it ends at 3.
  EXPECT_EQ(NextHtmlToken(" y <b>", bytes, nullptr, &e), 1);
  EXPECT_EQ(bytes, "y ");
  EXPECT_EQ(e, 3u);
  EXPECT_EQ(NextHtmlToken("<!-- x", bytes, nullptr, nullptr), 0);
}

TEST(HtmlTokens, UnquotedCharAndReplace) {
  const char16_t* text = u"a\"b;c\";d";
  // The semicolon at index 3 lies between the quotes and is passed over; the one at 6 is the first
  // outside.
  EXPECT_EQ(FindUnquotedCharW(text, u';'), text + 6);
  // A quote that is not closed hides everything after it, so nothing is found.
  EXPECT_EQ(FindUnquotedCharW(u"a\"b;c", u';'), nullptr);
  EXPECT_EQ(FindUnquotedCharW(u"a'b'", u';'), nullptr);
  EXPECT_EQ(FindUnquotedCharW(u"a';'", u';'), nullptr) << "closing quote as last character";
  const char16_t* quotedFirst = u"'x';";
  EXPECT_EQ(FindUnquotedCharW(quotedFirst, u';'), quotedFirst + 3);
  EXPECT_EQ(FindUnquotedCharW(nullptr, u';'), nullptr);
  std::u16string s = u"aaa";
  // Inserted text is not searched again; otherwise replacing "a" by "aa" would never come to an
  // end. Three matches give six characters, and with false just the first match is replaced,
  // giving four.
  ReplaceStringW(u"a", u"aa", s, true);
  EXPECT_EQ(s, u"aaaaaa");
  s = u"aaa";
  ReplaceStringW(u"a", u"aa", s, false);
  EXPECT_EQ(s, u"aaaa");
  // An empty or null pattern leaves the string alone, as the check below confirms.
  ReplaceStringW(u"", u"x", s, true);
  ReplaceStringW(nullptr, u"x", s, true);
  EXPECT_EQ(s, u"aaaa");
}

TEST(HtmlTokens, FindHtmlTag) {
  std::string tag;
  DWORD start = 0;
  DWORD end = 0;
  // The name matches without regard to case and the tag is returned as written. It starts at 1 and
  // is 20 characters long, so the end offset behind it is 21.
  EXPECT_EQ(FindHtmlTag("x<META charset=utf-8>y", "meta", tag, &start, &end), 1);
  EXPECT_EQ(tag, "<META charset=utf-8>");
  EXPECT_EQ(start, 1u);
  EXPECT_EQ(end, 21u);
  EXPECT_EQ(FindHtmlTag("<meta/>", "meta", tag, nullptr, nullptr), 1);
  EXPECT_EQ(tag, "<meta/>");
  // The longer name "metadata" is no match, and the search ends there without reaching the tag
  // behind it. The shorter <b> before <body> below does not stop it.
  EXPECT_EQ(FindHtmlTag("<metadata><meta charset=x>", "meta", tag, nullptr, nullptr), 0);
  EXPECT_EQ(tag, "");
  EXPECT_EQ(FindHtmlTag("<b><body>", "body", tag, nullptr, nullptr), 1);
  // A slash after the name is accepted just when ">" follows at once, as in "<meta/>".
  EXPECT_EQ(FindHtmlTag("<meta/x>", "meta", tag, nullptr, nullptr), 0);
  EXPECT_EQ(FindHtmlTag("<meta a", "meta", tag, nullptr, nullptr), 0);
  EXPECT_EQ(FindHtmlTag("a<", "meta", tag, nullptr, nullptr), 0);
  EXPECT_EQ(FindHtmlTag(nullptr, "meta", tag, nullptr, nullptr), 0);
}

TEST(HtmlEntities, TableMatchesPythonsHtml5List) {
  // The table is read directly here and not through a conversion, so the test fills it first.
  InitHtmlEntityTable();
  const HtmlEntityMap& table = HtmlEntityTable();
  ASSERT_EQ(table.size(), 414u);
  std::string input;
  // Python gets one name per line and answers with the name and its code point in hex.
  for (const auto& [name, value] : table) input += U8(name) + "\n";
  const auto answers = qp::test::CrossCheck("entities", 0, input);
  ASSERT_EQ(answers.size(), table.size());
  // These five names keep values that differ from the HTML5 list. The loop checks both the kept
  // value and that the difference is still there, so an entry that has come to agree with HTML5
  // fails the test and can be taken out.
  const std::map<std::string, char16_t> older = {{"OverBar", 0x00AF},
                                                 {"epsiv", 0x03B5},
                                                 {"varepsilon", 0x03B5},
                                                 {"phiv", 0x03C6},
                                                 {"varphi", 0x03C6}};
  for (const auto& row : answers) {
    ASSERT_EQ(row.size(), 2u);
    // The row's own name is looked up, so the order of the answers does not matter; a name that is
    // not in the table throws.
    const char16_t ours = table.at(U16(row[0].c_str()));
    auto kept = older.find(row[0]);
    if (kept != older.end()) {
      EXPECT_EQ(ours, kept->second) << row[0];
      EXPECT_NE(std::stoi(row[1], nullptr, 16), ours) << row[0] << " differs from HTML5 on purpose";
    } else {
      EXPECT_EQ(std::stoi(row[1], nullptr, 16), ours) << row[0];
    }
  }
}

TEST(HtmlEntities, FilledOnceWhenThreadsRace) {
  std::vector<std::thread> threads;
  std::vector<std::string> results(8);
  for (size_t i = 0; i < results.size(); ++i) {
    // The index is captured by value because the loop goes on while the thread runs. Each thread
    // writes its own element of a vector that is already at full size, so the results need no
    // lock.
    threads.emplace_back([&results, i] { results[i] = HtmlToText("&eacute;&hearts;&amp;"); });
  }
  // Joining comes before the results are read, since it makes the writes of the threads visible
  // here.
  for (std::thread& t : threads) t.join();
  for (const std::string& r : results) EXPECT_EQ(r, "\xC3\xA9\xE2\x99\xA5&");
  // The count matches the one in the test above, so racing threads leave neither a partly filled
  // table nor extra entries.
  EXPECT_EQ(HtmlEntityTable().size(), 414u);
}

}  // namespace
