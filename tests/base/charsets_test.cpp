// Charset names and code pages, and the charset of an HTML meta tag.
#include "base/charsets.h"

#include <gtest/gtest.h>

namespace {

// Matching ignores case but nothing else: "Utf-8" gives 65001, while "utf-8 " with its trailing
// blank gives 0. The value 0 stands for no match, and an empty or null name gives it too.
TEST(Charsets, NameToCodePage) {
  struct Case {
    const char* name;
    UINT page;
  } cases[] = {
      {"UTF-8", 65001},        {"utf8", 65001},   {"Utf-8", 65001},      {"shift_jis", 932},
      {"ks_c_5601-1987", 949}, {"latin1", 0},     {"utf-8 ", 0},         {"", 0},
      {"ISO-8859-15", 28605},  {"euc-kr", 51949}, {"hz-gb-2312", 52936}, {"gb18030", 54936},
      {"csiso2022jp", 50221},  {"utf-16", 1200},  {"unicodeFFFE", 0},    {"windows-874", 874},
  };
  for (const Case& c : cases) EXPECT_EQ(CharsetToCodePage(c.name), c.page) << c.name;
  EXPECT_EQ(CharsetToCodePage(nullptr), 0u);
}

// The way back is not an exact inverse: "ks_c_5601-1987" maps to 949 above, but 949 comes back as
// "ks_c_5601". Pages without a name, such as 12345 and 0, fall back to "utf-8".
TEST(Charsets, CodePageToFirstName) {
  struct Case {
    UINT page;
    const char* name;
  } cases[] = {
      {936, "gb2312"},   {949, "ks_c_5601"},     {932, "shift-jis"}, {1200, "unicode"},
      {51949, "euc-kr"}, {12345, "utf-8"},       {65001, "utf-8"},   {20866, "koi8-r"},
      {0, "utf-8"},      {50220, "iso-2022-jp"},
  };
  for (const Case& c : cases) EXPECT_EQ(CodePageToCharset(c.page), c.name) << c.page;
}

// The charset comes back in lower case, so CHARSET=UTF-8 reads as "utf-8". A meta tag in the body
// does not count, and an earlier meta tag without a charset does not stop the search.
TEST(Charsets, HtmlMetaCharset) {
  struct Case {
    const char* html;
    const char* charset;
  } cases[] = {
      {"<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
       "charset=windows-1251\"></head><body>x</body>",
       "windows-1251"},
      {"<head><META CHARSET=UTF-8 /></head>", "utf-8"},
      {"<head><meta charset=\"utf-8\"></head>", ""},  // a quoted value is not read
      {"<head></head><body><meta charset=koi8-r></body>", ""},
      {"<head><meta name=x><meta charset=iso-8859-2></head>", "iso-8859-2"},
      {"<head><meta charset=koi8-r", ""},  // the tag never closes
      {"no tags at all", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(GetHtmlMetaCharset(c.html), c.charset) << c.html;
  EXPECT_EQ(GetHtmlMetaCharset(nullptr), "");
  // Only the first 2048 characters are looked at.
  const std::string late = "<head>" + std::string(2100, ' ') + "<meta charset=koi8-r></head>";
  // The meta tag starts at offset 6 + 2100 = 2106, past the limit, so it must go unseen.
  EXPECT_EQ(GetHtmlMetaCharset(late.c_str()), "");
}

}  // namespace
