// HTML to text and text to HTML on UTF-8 against the UTF-16 conversions
// they replaced: the same bytes on a table of odd inputs and on generated
// HTML (entities, tags, comments, scripts and styles, CR LF mixes,
// ill-formed UTF-8, long lines, characters beyond the BMP).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/html_entities.h"
#include "base/html_text.h"
#include "base/string_convert.h"
#include "base/utf8_convert.h"

namespace {

// The UTF-8 forms as they were: through UTF-16 and back.
std::string OldHtmlToText(const char* html) {
  const std::u16string wide = MultiByteToWString(html, 65001);
  return WStringToMultiByte(HtmlToTextW(wide.c_str()).c_str(), 65001);
}

std::string OldTextToHtml(const char* text) {
  const std::u16string wide = MultiByteToWString(text, 65001);
  return WStringToMultiByte(TextToHtmlW(wide.c_str()).c_str(), 65001);
}

std::u16string Take(BSTR text) {
  std::u16string out(text, SysStringLen(text));
  SysFreeString(text);
  return out;
}

void ExpectSameAsUtf16(const std::string& input) {
  SCOPED_TRACE(testing::PrintToString(input));
  EXPECT_EQ(HtmlToText(input.c_str()), OldHtmlToText(input.c_str()));
  EXPECT_EQ(HtmlToText(std::string_view(input)), OldHtmlToText(input.c_str()));
  const std::string html = OldTextToHtml(input.c_str());
  EXPECT_EQ(TextToHtml(input.c_str()), html);
  EXPECT_EQ(Take(TextToHtmlBstr(input)), Take(Utf8ToBstr(html)));
  const std::u16string wide = MultiByteToWString(input.c_str(), 65001);
  EXPECT_EQ(DecodeHtmlEntitiesUtf8(RepairedUtf8(input)), WStringToMultiByte(DecodeHtmlEntities(wide).c_str(), 65001));
}

TEST(HtmlTextUtf8, OddInputsGiveWhatTheUtf16FormsGave) {
  using namespace std::string_literals;
  const std::vector<std::string> table = {
      "",
      "plain",
      "<p>one</p>\r\n<p>two</p>\n\n\n\n<br>\r\r\nx\r",
      "&#xD83D;&#xDE00; pair, &#xD83D; lone high, &#xDE00; lone low, &#xDE00;&#xD83D; backwards",
      "&#55357;&#56832;&#xD83D;&#xD83D;&#xDE00;&#xD83D;&amp;&#xDE00;&#xD83D;<b>&#xDE00;</b>",
      "&#xD83D;\r\n&#xDE00;&#xDBFF;&#xDFFF;&#xD800;&#xDC00;",
      "\xF0\x9F\x98\x80 &lt;\xF4\x8F\xBF\xBF&gt; \xE2\x82\xAC&euro;&nbsp;",
      "ill \xC3\x28 formed \xED\xA0\x80 surrogate \xF4\x90\x80\x80 \xC0\xAF \xE2\x82 <b>\x80</b> \xFF",
      "&\xC3\xA9;&#x\xC3\xA9;&#\xEF\xBC\x91;&#xFF10;&#x 41;&# 65;&#+66;&#-67;&#x0x41;&#0x41;",
      "&#65536;&#0;&#4294967361;&#99999999999999999999;&#x110000;&#xFFFF;&#xFFFE;&#1;",
      "&amp&lt; &amp b &\r\n&lt;&GT;&Amp;&AMP;&quot;&apos;&copy;",
      "a<script>if (x<y) z();</script>b<style>p{}</STYLE >c<object><param></object>d",
      "a<script>never closed <b>x</b>",
      "<!-- c -->t<!-->u<!--- x --->v<!-- never",
      "<a title='x>y'>q</a><a title=\"'\">r</a><a title='unclosed>s",
      "Hello <b",
      "if a < b then &amp; <c",
      "<div>a</div><div>b</div><table><tr><td>c</td></tr></table><hr>d<p>e",
      "   \t\r\n  leading blanks <b> x </b>  trailing   ",
      "up to the zero &amp;"s + '\0' + "<b>not this</b>",
      "\xEF\xBB\xBF<p>bom</p>",
      "text\nwith\nonly\nLF\n<br>",
      std::string(5000, 'x') + "<br>" + std::string(70000, 'y') + "&amp;" + std::string(3000, '\n'),
  };
  for (const std::string& input : table) ExpectSameAsUtf16(input);
}

// A random mix of the pieces HTML bodies are made of, odd ones included.
std::string RandomHtml(std::mt19937& rng) {
  static const std::vector<std::string> pieces = {
      "<p>", "</p>", "<br>", "<BR/>", "<div class=\"a>b\">", "</div>", "<table>", "</tr>", "<hr>",
      "<b>", "</b>", "<a href='x'>", "</a>", "<script>", "</script>", "<style>", "</style >",
      "<object>", "</OBJECT>", "<!-- note -->", "<!--", "-->", "<", ">", "'", "\"", "&", ";", "&amp;",
      "&lt;", "&gt;", "&nbsp;", "&euro;", "&hearts;", "&#65;", "&#x42;", "&#xD83D;", "&#xDE00;",
      "&#55357;", "&#56832;", "&#0;", "&#x110000;", "&bogus;", "&amp", "\r\n", "\n", "\r", " ", "\t",
      "word", "Hello", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xC3", "\x80", "\xED\xA0\x80",
      "\xF4\x90\x80\x80", "\xE2\x82", "\xFF", std::string(300, 'z'),
  };
  std::uniform_int_distribution<size_t> count(0, 60);
  std::uniform_int_distribution<size_t> pick(0, pieces.size() - 1);
  std::string html;
  for (size_t n = count(rng); n > 0; --n) html += pieces[pick(rng)];
  return html;
}

std::string RandomBytes(std::mt19937& rng) {
  std::uniform_int_distribution<int> length(0, 40);
  std::uniform_int_distribution<int> byte(1, 255);
  std::string bytes;
  for (int n = length(rng); n > 0; --n) bytes += static_cast<char>(byte(rng));
  return bytes;
}

TEST(HtmlTextUtf8, GeneratedHtmlGivesWhatTheUtf16FormsGave) {
  std::mt19937 rng(28);
  for (int i = 0; i < 4000; ++i) ExpectSameAsUtf16(RandomHtml(rng));
  for (int i = 0; i < 4000; ++i) ExpectSameAsUtf16(RandomBytes(rng));
}

TEST(HtmlTextUtf8, NullAndEmpty) {
  EXPECT_EQ(HtmlToText(static_cast<const char*>(nullptr)), "");
  EXPECT_EQ(TextToHtml(static_cast<const char*>(nullptr)), "");
  EXPECT_EQ(Take(TextToHtmlBstr({})), u"");
}

}  // namespace
