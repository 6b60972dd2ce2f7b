#include "base/html_entities.h"

#include <mutex>

namespace {

struct EntityRow {
  const char16_t* name;
  char16_t value;
};

// The HTML5 values of these names, except OverBar (U+00AF), epsiv and
// varepsilon (U+03B5), phiv and varphi (U+03C6), which keep their older forms.
// clang-format off
constexpr EntityRow kEntityRows[] = {
    {u"Agrave", 0x00C0}, {u"Aacute", 0x00C1}, {u"Auml", 0x00C4}, {u"Acirc", 0x00C2},
    {u"Atilde", 0x00C3}, {u"Aring", 0x00C5}, {u"AElig", 0x00C6}, {u"auml", 0x00E4},
    {u"agrave", 0x00E0}, {u"aacute", 0x00E1}, {u"acirc", 0x00E2}, {u"atilde", 0x00E3},
    {u"aring", 0x00E5}, {u"aelig", 0x00E6}, {u"Ccedil", 0x00C7}, {u"ccedil", 0x00E7},
    {u"ETH", 0x00D0}, {u"eth", 0x00F0}, {u"Euml", 0x00CB}, {u"Egrave", 0x00C8}, {u"Eacute", 0x00C9},
    {u"Ecirc", 0x00CA}, {u"euml", 0x00EB}, {u"egrave", 0x00E8}, {u"eacute", 0x00E9},
    {u"ecirc", 0x00EA}, {u"Iuml", 0x00CF}, {u"Igrave", 0x00CC}, {u"Iacute", 0x00CD},
    {u"Icirc", 0x00CE}, {u"iuml", 0x00EF}, {u"igrave", 0x00EC}, {u"iacute", 0x00ED},
    {u"icirc", 0x00EE}, {u"Ntilde", 0x00D1}, {u"ntilde", 0x00F1}, {u"Ouml", 0x00D6},
    {u"Ograve", 0x00D2}, {u"Oacute", 0x00D3}, {u"Ocirc", 0x00D4}, {u"Otilde", 0x00D5},
    {u"Oslash", 0x00D8}, {u"OElig", 0x0152}, {u"ouml", 0x00F6}, {u"ograve", 0x00F2},
    {u"oacute", 0x00F3}, {u"ocirc", 0x00F4}, {u"otilde", 0x00F5}, {u"oslash", 0x00F8},
    {u"oelig", 0x0153}, {u"Scaron", 0x0160}, {u"szlig", 0x00DF}, {u"scaron", 0x0161},
    {u"THORN", 0x00DE}, {u"thorn", 0x00FE}, {u"Uuml", 0x00DC}, {u"Ugrave", 0x00D9},
    {u"Uacute", 0x00DA}, {u"Ucirc", 0x00DB}, {u"uuml", 0x00FC}, {u"ugrave", 0x00F9},
    {u"uacute", 0x00FA}, {u"ucirc", 0x00FB}, {u"Yuml", 0x0178}, {u"Yacute", 0x00DD},
    {u"yuml", 0x00FF}, {u"yacute", 0x00FD}, {u"Dot", 0x00A8}, {u"die", 0x00A8},
    {u"DoubleDot", 0x00A8}, {u"uml", 0x00A8}, {u"circ", 0x02C6}, {u"tilde", 0x02DC},
    {u"DiacriticalTilde", 0x02DC}, {u"acute", 0x00B4}, {u"DiacriticalAcute", 0x00B4},
    {u"macr", 0x00AF}, {u"OverBar", 0x00AF}, {u"strns", 0x00AF}, {u"oline", 0x203E},
    {u"cedil", 0x00B8}, {u"Cedilla", 0x00B8}, {u"Alpha", 0x0391}, {u"Beta", 0x0392},
    {u"Gamma", 0x0393}, {u"Delta", 0x0394}, {u"Epsilon", 0x0395}, {u"Zeta", 0x0396},
    {u"Eta", 0x0397}, {u"Theta", 0x0398}, {u"Iota", 0x0399}, {u"Kappa", 0x039A},
    {u"Lambda", 0x039B}, {u"Mu", 0x039C}, {u"Nu", 0x039D}, {u"Xi", 0x039E}, {u"Omicron", 0x039F},
    {u"Pi", 0x03A0}, {u"Rho", 0x03A1}, {u"Sigma", 0x03A3}, {u"Tau", 0x03A4}, {u"Upsilon", 0x03A5},
    {u"Upsi", 0x03D2}, {u"upsih", 0x03D2}, {u"Phi", 0x03A6}, {u"Chi", 0x03A7}, {u"Psi", 0x03A8},
    {u"Omega", 0x03A9}, {u"alpha", 0x03B1}, {u"beta", 0x03B2}, {u"gamma", 0x03B3},
    {u"delta", 0x03B4}, {u"epsiv", 0x03B5}, {u"varepsilon", 0x03B5}, {u"epsilon", 0x03B5},
    {u"zeta", 0x03B6}, {u"eta", 0x03B7}, {u"theta", 0x03B8}, {u"thetav", 0x03D1},
    {u"vartheta", 0x03D1}, {u"thetasym", 0x03D1}, {u"iota", 0x03B9}, {u"kappa", 0x03BA},
    {u"lambda", 0x03BB}, {u"mu", 0x03BC}, {u"nu", 0x03BD}, {u"xi", 0x03BE}, {u"omicron", 0x03BF},
    {u"pi", 0x03C0}, {u"piv", 0x03D6}, {u"varpi", 0x03D6}, {u"rho", 0x03C1}, {u"sigma", 0x03C3},
    {u"sigmav", 0x03C2}, {u"varsigma", 0x03C2}, {u"sigmaf", 0x03C2}, {u"tau", 0x03C4},
    {u"upsi", 0x03C5}, {u"upsilon", 0x03C5}, {u"phi", 0x03C6}, {u"phiv", 0x03C6},
    {u"varphi", 0x03C6}, {u"chi", 0x03C7}, {u"psi", 0x03C8}, {u"omega", 0x03C9}, {u"lsqb", 0x005B},
    {u"lbrack", 0x005B}, {u"rsqb", 0x005D}, {u"rbrack", 0x005D}, {u"lcub", 0x007B},
    {u"lbrace", 0x007B}, {u"rcub", 0x007D}, {u"rbrace", 0x007D}, {u"lang", 0x27E8},
    {u"LeftAngleBracket", 0x27E8}, {u"langle", 0x27E8}, {u"rang", 0x27E9},
    {u"RightAngleBracket", 0x27E9}, {u"rangle", 0x27E9}, {u"sim", 0x223C}, {u"Tilde", 0x223C},
    {u"thksim", 0x223C}, {u"thicksim", 0x223C}, {u"asymp", 0x2248}, {u"ap", 0x2248},
    {u"TildeTilde", 0x2248}, {u"approx", 0x2248}, {u"thkap", 0x2248}, {u"thickapprox", 0x2248},
    {u"cong", 0x2245}, {u"TildeFullEqual", 0x2245}, {u"equiv", 0x2261}, {u"Congruent", 0x2261},
    {u"ne", 0x2260}, {u"NotEqual", 0x2260}, {u"minus", 0x2212}, {u"plusmn", 0x00B1},
    {u"pm", 0x00B1}, {u"PlusMinus", 0x00B1}, {u"radic", 0x221A}, {u"Sqrt", 0x221A},
    {u"sdot", 0x22C5}, {u"times", 0x00D7}, {u"lowast", 0x2217}, {u"divide", 0x00F7},
    {u"div", 0x00F7}, {u"frac14", 0x00BC}, {u"frac12", 0x00BD}, {u"half", 0x00BD},
    {u"frac34", 0x00BE}, {u"prop", 0x221D}, {u"propto", 0x221D}, {u"Proportional", 0x221D},
    {u"vprop", 0x221D}, {u"varpropto", 0x221D}, {u"infin", 0x221E}, {u"lt", 0x003C},
    {u"LT", 0x003C}, {u"le", 0x2264}, {u"leq", 0x2264}, {u"gt", 0x003E}, {u"GT", 0x003E},
    {u"ge", 0x2265}, {u"GreaterEqual", 0x2265}, {u"geq", 0x2265}, {u"fnof", 0x0192},
    {u"int", 0x222B}, {u"Integral", 0x222B}, {u"part", 0x2202}, {u"PartialD", 0x2202},
    {u"ang", 0x2220}, {u"angle", 0x2220}, {u"bottom", 0x22A5}, {u"bot", 0x22A5}, {u"perp", 0x22A5},
    {u"UpTee", 0x22A5}, {u"deg", 0x00B0}, {u"prime", 0x2032}, {u"Prime", 0x2033},
    {u"oplus", 0x2295}, {u"CirclePlus", 0x2295}, {u"otimes", 0x2297}, {u"CircleTimes", 0x2297},
    {u"nabla", 0x2207}, {u"Del", 0x2207}, {u"and", 0x2227}, {u"wedge", 0x2227}, {u"or", 0x2228},
    {u"vee", 0x2228}, {u"not", 0x00AC}, {u"there4", 0x2234}, {u"therefore", 0x2234},
    {u"Therefore", 0x2234}, {u"isin", 0x2208}, {u"isinv", 0x2208}, {u"Element", 0x2208},
    {u"in", 0x2208}, {u"notin", 0x2209}, {u"NotElement", 0x2209}, {u"notinva", 0x2209},
    {u"niv", 0x220B}, {u"ReverseElement", 0x220B}, {u"ni", 0x220B}, {u"SuchThat", 0x220B},
    {u"forall", 0x2200}, {u"ForAll", 0x2200}, {u"exist", 0x2203}, {u"Exists", 0x2203},
    {u"empty", 0x2205}, {u"emptyset", 0x2205}, {u"emptyv", 0x2205}, {u"varnothing", 0x2205},
    {u"cap", 0x2229}, {u"cup", 0x222A}, {u"sup", 0x2283}, {u"supset", 0x2283},
    {u"Superset", 0x2283}, {u"supe", 0x2287}, {u"supseteq", 0x2287}, {u"SupersetEqual", 0x2287},
    {u"sub", 0x2282}, {u"subset", 0x2282}, {u"sube", 0x2286}, {u"SubsetEqual", 0x2286},
    {u"subseteq", 0x2286}, {u"nsub", 0x2284}, {u"rarr", 0x2192}, {u"rightarrow", 0x2192},
    {u"RightArrow", 0x2192}, {u"srarr", 0x2192}, {u"ShortRightArrow", 0x2192}, {u"harr", 0x2194},
    {u"leftrightarrow", 0x2194}, {u"LeftRightArrow", 0x2194}, {u"micro", 0x00B5}, {u"real", 0x211C},
    {u"Re", 0x211C}, {u"realpart", 0x211C}, {u"Rfr", 0x211C}, {u"image", 0x2111}, {u"Im", 0x2111},
    {u"imagpart", 0x2111}, {u"Ifr", 0x2111}, {u"alefsym", 0x2135}, {u"aleph", 0x2135},
    {u"weierp", 0x2118}, {u"wp", 0x2118}, {u"sum", 0x2211}, {u"Sum", 0x2211}, {u"prod", 0x220F},
    {u"Product", 0x220F}, {u"euro", 0x20AC}, {u"cent", 0x00A2}, {u"pound", 0x00A3},
    {u"yen", 0x00A5}, {u"curren", 0x00A4}, {u"apos", 0x0027}, {u"quot", 0x0022}, {u"QUOT", 0x0022},
    {u"lsquor", 0x201A}, {u"sbquo", 0x201A}, {u"lsquo", 0x2018}, {u"OpenCurlyQuote", 0x2018},
    {u"rsquo", 0x2019}, {u"rsquor", 0x2019}, {u"CloseCurlyQuote", 0x2019}, {u"ldquor", 0x201E},
    {u"bdquo", 0x201E}, {u"ldquo", 0x201C}, {u"OpenCurlyDoubleQuote", 0x201C}, {u"rdquo", 0x201D},
    {u"rdquor", 0x201D}, {u"CloseCurlyDoubleQuote", 0x201D}, {u"lsaquo", 0x2039},
    {u"rsaquo", 0x203A}, {u"laquo", 0x00AB}, {u"raquo", 0x00BB}, {u"amp", 0x0026}, {u"AMP", 0x0026},
    {u"commat", 0x0040}, {u"permil", 0x2030}, {u"sect", 0x00A7}, {u"copy", 0x00A9},
    {u"COPY", 0x00A9}, {u"reg", 0x00AE}, {u"circledR", 0x00AE}, {u"REG", 0x00AE},
    {u"trade", 0x2122}, {u"TRADE", 0x2122}, {u"verbar", 0x007C}, {u"vert", 0x007C},
    {u"VerticalLine", 0x007C}, {u"brvbar", 0x00A6}, {u"bsol", 0x005C}, {u"shy", 0x00AD},
    {u"ndash", 0x2013}, {u"mdash", 0x2014}, {u"hellip", 0x2026}, {u"mldr", 0x2026},
    {u"iexcl", 0x00A1}, {u"iquest", 0x00BF}, {u"para", 0x00B6}, {u"middot", 0x00B7},
    {u"centerdot", 0x00B7}, {u"CenterDot", 0x00B7}, {u"bull", 0x2022}, {u"bullet", 0x2022},
    {u"lrm", 0x200E}, {u"rlm", 0x200F}, {u"zwj", 0x200D}, {u"zwnj", 0x200C}, {u"thinsp", 0x2009},
    {u"ThinSpace", 0x2009}, {u"ensp", 0x2002}, {u"emsp", 0x2003}, {u"nbsp", 0x00A0},
    {u"NonBreakingSpace", 0x00A0}, {u"sup1", 0x00B9}, {u"sup2", 0x00B2}, {u"sup3", 0x00B3},
    {u"ordf", 0x00AA}, {u"ordm", 0x00BA}, {u"larr", 0x2190}, {u"leftarrow", 0x2190},
    {u"LeftArrow", 0x2190}, {u"slarr", 0x2190}, {u"ShortLeftArrow", 0x2190}, {u"uarr", 0x2191},
    {u"uparrow", 0x2191}, {u"UpArrow", 0x2191}, {u"ShortUpArrow", 0x2191}, {u"darr", 0x2193},
    {u"downarrow", 0x2193}, {u"DownArrow", 0x2193}, {u"ShortDownArrow", 0x2193}, {u"crarr", 0x21B5},
    {u"lArr", 0x21D0}, {u"Leftarrow", 0x21D0}, {u"DoubleLeftArrow", 0x21D0}, {u"uArr", 0x21D1},
    {u"Uparrow", 0x21D1}, {u"DoubleUpArrow", 0x21D1}, {u"rArr", 0x21D2}, {u"Rightarrow", 0x21D2},
    {u"Implies", 0x21D2}, {u"DoubleRightArrow", 0x21D2}, {u"dArr", 0x21D3}, {u"Downarrow", 0x21D3},
    {u"DoubleDownArrow", 0x21D3}, {u"hArr", 0x21D4}, {u"Leftrightarrow", 0x21D4},
    {u"DoubleLeftRightArrow", 0x21D4}, {u"iff", 0x21D4}, {u"spades", 0x2660},
    {u"spadesuit", 0x2660}, {u"clubs", 0x2663}, {u"clubsuit", 0x2663}, {u"hearts", 0x2665},
    {u"heartsuit", 0x2665}, {u"diams", 0x2666}, {u"diamondsuit", 0x2666}, {u"dagger", 0x2020},
    {u"Dagger", 0x2021}, {u"ddagger", 0x2021}, {u"loz", 0x25CA}, {u"lozenge", 0x25CA},
    {u"lceil", 0x2308}, {u"LeftCeiling", 0x2308}, {u"rceil", 0x2309}, {u"RightCeiling", 0x2309},
    {u"lfloor", 0x230A}, {u"LeftFloor", 0x230A}, {u"rfloor", 0x230B}, {u"RightFloor", 0x230B},
};
// clang-format on

HtmlEntityMap& Table() {
  static HtmlEntityMap table;
  return table;
}

std::once_flag g_tableFilled;

bool IsHexDigit(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}
unsigned HexValue(char16_t c) {
  if (c <= u'9') return c - u'0';
  return (c | 0x20) - u'a' + 10;
}
bool IsSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

// Reads a number the way "%x" (hex) or atoi (decimal) would: leading white
// space, a sign, for hex an optional "0x"; nothing readable gives 0. Values
// are saturated so that an overflow can never land inside 1-65535.
long long ReadNumber(std::u16string_view text, bool hex) {
  size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  if (hex && i + 2 < text.size() && text[i] == u'0' && (text[i + 1] | 0x20) == u'x' &&
      IsHexDigit(text[i + 2])) {
    i += 2;
  }
  long long value = 0;
  for (; i < text.size(); ++i) {
    char16_t c = text[i];
    unsigned digit;
    if (hex && IsHexDigit(c)) {
      digit = HexValue(c);
    } else if (!hex && c >= u'0' && c <= u'9') {
      digit = c - u'0';
    } else {
      break;
    }
    value = value * (hex ? 16 : 10) + digit;
    if (value > 0xFFFFFFFFLL) value = 0xFFFFFFFFLL + 1;
  }
  return negative ? -value : value;
}

// The character a reference name stands for; 0 when it is none.
char16_t ResolveReference(std::u16string_view name) {
  const HtmlEntityMap& table = Table();
  auto hit = table.find(std::u16string(name));
  if (hit != table.end()) return hit->second;
  long long value = 0;
  if (name.size() >= 2 && name[0] == u'#' && (name[1] | 0x20) == u'x') {
    value = ReadNumber(name.substr(2), true);
  } else if (!name.empty() && name[0] == u'#') {
    value = ReadNumber(name.substr(1), false);
  }
  return value >= 1 && value <= 0xFFFF ? static_cast<char16_t>(value) : 0;
}

}  // namespace

void InitHtmlEntityTable() {
  std::call_once(g_tableFilled, [] {
    HtmlEntityMap& table = Table();
    table.reserve(std::size(kEntityRows));
    for (const EntityRow& row : kEntityRows) table.emplace(row.name, row.value);
  });
}

const HtmlEntityMap& HtmlEntityTable() { return Table(); }

std::u16string DecodeHtmlEntities(const std::u16string& text) {
  // A caller may decode before any HTML-to-text conversion filled the table.
  InitHtmlEntityTable();
  std::u16string result;
  result.reserve(text.size());
  size_t pos = 0;
  while (true) {
    size_t amp = text.find(u'&', pos);
    if (amp == std::u16string::npos) {
      result.append(text, pos, std::u16string::npos);
      return result;
    }
    result.append(text, pos, amp - pos);
    pos = amp + 1;
    if (pos == text.size()) {
      result += u'&';
      return result;
    }
    size_t stop = text.find_first_of(u"; \r\n", pos);
    if (stop == std::u16string::npos || text[stop] != u';') {
      result += u'&';
      continue;
    }
    std::u16string_view name(text.data() + pos, stop - pos);
    pos = stop + 1;
    if (char16_t c = ResolveReference(name)) {
      result += c;
    } else {
      result += u'&';
      result += name;
      result += u';';
    }
  }
}
