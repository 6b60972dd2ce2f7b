/*
 * Maps charset names to code pages and back through one ordered table, and pulls the charset out
 * of an HTML text's meta tag. Both lookups scan the table from the top, so moving a row can change
 * their answers. The meta search works on a lower-case copy of the text's head, which lets it use
 * plain, case-sensitive comparisons. Its result is just a name, which CharsetToCodePage can turn
 * into a number.
 */
#include "base/charsets.h"

#include <strings.h>

#include <algorithm>
#include <cctype>

#include "base/html_text.h"

namespace {

struct CharsetRow {
  const char* name;
  UINT codePage;
  bool reverse;  // also answers the lookup by code page
};

// Order matters: the first match wins in both directions.
constexpr CharsetRow kCharsetTable[] = {
    {"DIN_66003", 20106, true},
    {"NS_4551-1", 20108, true},
    {"SEN_850200_B", 20107, true},
    {"_autodetect", 50932, true},
    {"_autodetect_kr", 50949, true},
    {"big5", 950, true},
    {"csISO2022JP", 50221, true},
    {"euc-kr", 51949, true},
    {"gb2312", 936, true},
    {"gbk", 936, true},
    {"euc_cn", 936, true},
    {"hz-gb-2312", 52936, true},
    {"ibm852", 852, true},
    {"ibm866", 866, true},
    {"irv", 20105, true},
    {"iso-2022-jp", 50220, true},
    {"iso-2022-kr", 50225, true},
    {"euc-kr", 51949, true},
    {"iso-8859-1", 28591, true},
    {"iso-8859-2", 28592, true},
    {"iso-8859-3", 28593, true},
    {"iso-8859-4", 28594, true},
    {"iso-8859-5", 28595, true},
    {"iso-8859-6", 28596, true},
    {"iso-8859-7", 28597, true},
    {"iso-8859-8", 28598, true},
    {"iso-8859-9", 28599, true},
    {"iso-8859-15", 28605, true},
    {"koi8-r", 20866, true},
    {"ks_c_5601", 949, true},
    {"ks_c_5601-1987", 949, true},
    {"ksc5601", 949, true},
    {"shift-jis", 932, true},
    {"shift_jis", 932, false},
    {"unicode", 1200, true},
    {"unicodeFEFF", 1201, true},
    {"utf-7", 65000, true},
    {"utf-8", 65001, true},
    {"utf8", 65001, false},
    {"windows-1250", 1250, true},
    {"windows-1251", 1251, true},
    {"windows-1252", 1252, true},
    {"windows-1253", 1253, true},
    {"windows-1254", 1254, true},
    {"windows-1255", 1255, true},
    {"windows-1256", 1256, true},
    {"windows-1257", 1257, true},
    {"windows-1258", 1258, true},
    {"windows-874", 874, true},
    {"GB18030", 54936, true},
    {"hz-gb-2312", 52936, true},
    {"x-euc", 51932, true},
    {"euc-jp", 20932, true},
    {"utf-16", 1200, true},
};

// The part of the text before the first body tag, at most 2048 characters,
// in lower case: the only place a meta charset counts.
std::string HtmlHead(const char* html) {
  std::string tag;
  DWORD start = 0;
  size_t length = std::strlen(html);
  // When a body tag is found, its offset becomes the length, so markup inside the body cannot
  // supply a charset. Otherwise the whole text counts, up to the limit below.
  if (FindHtmlTag(html, "body", tag, &start, nullptr)) length = start;
  std::string head(html, std::min<size_t>(length, 2048));
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes above 127 would be where char is signed.
  for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return head;
}

std::string TrimBlanks(std::string text) {
  const char* set = " \r\n\t";
  size_t first = text.find_first_not_of(set);
  // A text of blanks only has no first character to keep, and substr must not be called with npos
  // as its start.
  if (first == std::string::npos) return {};
  size_t last = text.find_last_not_of(set);
  return text.substr(first, last - first + 1);
}

}  // namespace

UINT CharsetToCodePage(const char* charset) {
  if (!charset) return 0;
  for (const CharsetRow& row : kCharsetTable) {
    // The whole name must match: "UTF-8" gives 65001, while a name with a trailing blank finds no
    // row.
    if (strcasecmp(row.name, charset) == 0) return row.codePage;
  }
  return 0;
}

std::string CodePageToCharset(UINT codePage) {
  for (const CharsetRow& row : kCharsetTable) {
    // Several names share a page, and the topmost reverse row wins: 936 gives "gb2312" rather than
    // "gbk", and 1200 gives "unicode" rather than "utf-16".
    if (row.reverse && row.codePage == codePage) return row.name;
  }
  return "utf-8";
}

std::string GetHtmlMetaCharset(const char* html) {
  if (!html) return {};
  const std::string head = HtmlHead(html);
  static const std::string kKey = "charset=";
  for (size_t lt = head.find('<'); lt != std::string::npos; lt = head.find('<', lt + 1)) {
    // When "<" is the last character, lt + 1 equals the length, which compare still accepts; it
    // then simply finds no match.
    if (head.compare(lt + 1, 4, "meta") != 0) continue;
    size_t gt = head.find('>', lt);
    // Without a ">" the tag is incomplete, perhaps cut by the 2048 limit, and no later tag can be
    // complete either.
    if (gt == std::string::npos) return {};
    std::string tag = head.substr(lt, gt - lt + 1);
    size_t key = tag.find(kKey);
    if (key == std::string::npos) continue;
    size_t begin = key + kKey.size();
    // In content="text/html; charset=iso-8859-2" the closing quote stops the scan, leaving
    // iso-8859-2.
    size_t stop = tag.find_first_of(" \t\"<>/'", begin);
    if (stop == std::string::npos || stop == begin) return {};
    // Line breaks are not among the stop characters, so one next to the value is removed here.
    return TrimBlanks(tag.substr(begin, stop - begin));
  }
  return {};
}
