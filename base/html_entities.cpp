/*
 * Turns HTML character references in UTF-16 or UTF-8 text into the characters they stand for.
 * DecodeInto scans either width: it copies plain runs to the output and passes the text between
 * '&' and ';' to ResolveReference, which tries the name tables first and a number second. The two
 * output types take the same Append calls and hide the target encoding. Both name tables are
 * filled once from a single list of rows, and DecodeInto sees to that before its first lookup.
 */
#include "base/html_entities.h"

#include <cstring>
#include <mutex>
#include <string_view>

#include "base/utf8_convert.h"

namespace {

// A name stands without '&' and ';', and case matters: "Auml" and "auml" are separate rows. A
// value is a single UTF-16 unit and must not be 0, because LookUp returns 0 for an unknown name.
struct EntityRow {
  const char* name;
  char16_t value;
};

// The HTML5 values of these names, except OverBar (U+00AF), epsiv and
// varepsilon (U+03B5), phiv and varphi (U+03C6), which keep their older forms.
// clang-format off
constexpr EntityRow kEntityRows[] = {
    {"Agrave", 0x00C0}, {"Aacute", 0x00C1}, {"Auml", 0x00C4}, {"Acirc", 0x00C2},
    {"Atilde", 0x00C3}, {"Aring", 0x00C5}, {"AElig", 0x00C6}, {"auml", 0x00E4},
    {"agrave", 0x00E0}, {"aacute", 0x00E1}, {"acirc", 0x00E2}, {"atilde", 0x00E3},
    {"aring", 0x00E5}, {"aelig", 0x00E6}, {"Ccedil", 0x00C7}, {"ccedil", 0x00E7},
    {"ETH", 0x00D0}, {"eth", 0x00F0}, {"Euml", 0x00CB}, {"Egrave", 0x00C8}, {"Eacute", 0x00C9},
    {"Ecirc", 0x00CA}, {"euml", 0x00EB}, {"egrave", 0x00E8}, {"eacute", 0x00E9},
    {"ecirc", 0x00EA}, {"Iuml", 0x00CF}, {"Igrave", 0x00CC}, {"Iacute", 0x00CD},
    {"Icirc", 0x00CE}, {"iuml", 0x00EF}, {"igrave", 0x00EC}, {"iacute", 0x00ED},
    {"icirc", 0x00EE}, {"Ntilde", 0x00D1}, {"ntilde", 0x00F1}, {"Ouml", 0x00D6},
    {"Ograve", 0x00D2}, {"Oacute", 0x00D3}, {"Ocirc", 0x00D4}, {"Otilde", 0x00D5},
    {"Oslash", 0x00D8}, {"OElig", 0x0152}, {"ouml", 0x00F6}, {"ograve", 0x00F2},
    {"oacute", 0x00F3}, {"ocirc", 0x00F4}, {"otilde", 0x00F5}, {"oslash", 0x00F8},
    {"oelig", 0x0153}, {"Scaron", 0x0160}, {"szlig", 0x00DF}, {"scaron", 0x0161},
    {"THORN", 0x00DE}, {"thorn", 0x00FE}, {"Uuml", 0x00DC}, {"Ugrave", 0x00D9},
    {"Uacute", 0x00DA}, {"Ucirc", 0x00DB}, {"uuml", 0x00FC}, {"ugrave", 0x00F9},
    {"uacute", 0x00FA}, {"ucirc", 0x00FB}, {"Yuml", 0x0178}, {"Yacute", 0x00DD},
    {"yuml", 0x00FF}, {"yacute", 0x00FD}, {"Dot", 0x00A8}, {"die", 0x00A8},
    {"DoubleDot", 0x00A8}, {"uml", 0x00A8}, {"circ", 0x02C6}, {"tilde", 0x02DC},
    {"DiacriticalTilde", 0x02DC}, {"acute", 0x00B4}, {"DiacriticalAcute", 0x00B4},
    {"macr", 0x00AF}, {"OverBar", 0x00AF}, {"strns", 0x00AF}, {"oline", 0x203E},
    {"cedil", 0x00B8}, {"Cedilla", 0x00B8}, {"Alpha", 0x0391}, {"Beta", 0x0392},
    {"Gamma", 0x0393}, {"Delta", 0x0394}, {"Epsilon", 0x0395}, {"Zeta", 0x0396},
    {"Eta", 0x0397}, {"Theta", 0x0398}, {"Iota", 0x0399}, {"Kappa", 0x039A},
    {"Lambda", 0x039B}, {"Mu", 0x039C}, {"Nu", 0x039D}, {"Xi", 0x039E}, {"Omicron", 0x039F},
    {"Pi", 0x03A0}, {"Rho", 0x03A1}, {"Sigma", 0x03A3}, {"Tau", 0x03A4}, {"Upsilon", 0x03A5},
    {"Upsi", 0x03D2}, {"upsih", 0x03D2}, {"Phi", 0x03A6}, {"Chi", 0x03A7}, {"Psi", 0x03A8},
    {"Omega", 0x03A9}, {"alpha", 0x03B1}, {"beta", 0x03B2}, {"gamma", 0x03B3},
    {"delta", 0x03B4}, {"epsiv", 0x03B5}, {"varepsilon", 0x03B5}, {"epsilon", 0x03B5},
    {"zeta", 0x03B6}, {"eta", 0x03B7}, {"theta", 0x03B8}, {"thetav", 0x03D1},
    {"vartheta", 0x03D1}, {"thetasym", 0x03D1}, {"iota", 0x03B9}, {"kappa", 0x03BA},
    {"lambda", 0x03BB}, {"mu", 0x03BC}, {"nu", 0x03BD}, {"xi", 0x03BE}, {"omicron", 0x03BF},
    {"pi", 0x03C0}, {"piv", 0x03D6}, {"varpi", 0x03D6}, {"rho", 0x03C1}, {"sigma", 0x03C3},
    {"sigmav", 0x03C2}, {"varsigma", 0x03C2}, {"sigmaf", 0x03C2}, {"tau", 0x03C4},
    {"upsi", 0x03C5}, {"upsilon", 0x03C5}, {"phi", 0x03C6}, {"phiv", 0x03C6},
    {"varphi", 0x03C6}, {"chi", 0x03C7}, {"psi", 0x03C8}, {"omega", 0x03C9}, {"lsqb", 0x005B},
    {"lbrack", 0x005B}, {"rsqb", 0x005D}, {"rbrack", 0x005D}, {"lcub", 0x007B},
    {"lbrace", 0x007B}, {"rcub", 0x007D}, {"rbrace", 0x007D}, {"lang", 0x27E8},
    {"LeftAngleBracket", 0x27E8}, {"langle", 0x27E8}, {"rang", 0x27E9},
    {"RightAngleBracket", 0x27E9}, {"rangle", 0x27E9}, {"sim", 0x223C}, {"Tilde", 0x223C},
    {"thksim", 0x223C}, {"thicksim", 0x223C}, {"asymp", 0x2248}, {"ap", 0x2248},
    {"TildeTilde", 0x2248}, {"approx", 0x2248}, {"thkap", 0x2248}, {"thickapprox", 0x2248},
    {"cong", 0x2245}, {"TildeFullEqual", 0x2245}, {"equiv", 0x2261}, {"Congruent", 0x2261},
    {"ne", 0x2260}, {"NotEqual", 0x2260}, {"minus", 0x2212}, {"plusmn", 0x00B1},
    {"pm", 0x00B1}, {"PlusMinus", 0x00B1}, {"radic", 0x221A}, {"Sqrt", 0x221A},
    {"sdot", 0x22C5}, {"times", 0x00D7}, {"lowast", 0x2217}, {"divide", 0x00F7},
    {"div", 0x00F7}, {"frac14", 0x00BC}, {"frac12", 0x00BD}, {"half", 0x00BD},
    {"frac34", 0x00BE}, {"prop", 0x221D}, {"propto", 0x221D}, {"Proportional", 0x221D},
    {"vprop", 0x221D}, {"varpropto", 0x221D}, {"infin", 0x221E}, {"lt", 0x003C},
    {"LT", 0x003C}, {"le", 0x2264}, {"leq", 0x2264}, {"gt", 0x003E}, {"GT", 0x003E},
    {"ge", 0x2265}, {"GreaterEqual", 0x2265}, {"geq", 0x2265}, {"fnof", 0x0192},
    {"int", 0x222B}, {"Integral", 0x222B}, {"part", 0x2202}, {"PartialD", 0x2202},
    {"ang", 0x2220}, {"angle", 0x2220}, {"bottom", 0x22A5}, {"bot", 0x22A5}, {"perp", 0x22A5},
    {"UpTee", 0x22A5}, {"deg", 0x00B0}, {"prime", 0x2032}, {"Prime", 0x2033},
    {"oplus", 0x2295}, {"CirclePlus", 0x2295}, {"otimes", 0x2297}, {"CircleTimes", 0x2297},
    {"nabla", 0x2207}, {"Del", 0x2207}, {"and", 0x2227}, {"wedge", 0x2227}, {"or", 0x2228},
    {"vee", 0x2228}, {"not", 0x00AC}, {"there4", 0x2234}, {"therefore", 0x2234},
    {"Therefore", 0x2234}, {"isin", 0x2208}, {"isinv", 0x2208}, {"Element", 0x2208},
    {"in", 0x2208}, {"notin", 0x2209}, {"NotElement", 0x2209}, {"notinva", 0x2209},
    {"niv", 0x220B}, {"ReverseElement", 0x220B}, {"ni", 0x220B}, {"SuchThat", 0x220B},
    {"forall", 0x2200}, {"ForAll", 0x2200}, {"exist", 0x2203}, {"Exists", 0x2203},
    {"empty", 0x2205}, {"emptyset", 0x2205}, {"emptyv", 0x2205}, {"varnothing", 0x2205},
    {"cap", 0x2229}, {"cup", 0x222A}, {"sup", 0x2283}, {"supset", 0x2283},
    {"Superset", 0x2283}, {"supe", 0x2287}, {"supseteq", 0x2287}, {"SupersetEqual", 0x2287},
    {"sub", 0x2282}, {"subset", 0x2282}, {"sube", 0x2286}, {"SubsetEqual", 0x2286},
    {"subseteq", 0x2286}, {"nsub", 0x2284}, {"rarr", 0x2192}, {"rightarrow", 0x2192},
    {"RightArrow", 0x2192}, {"srarr", 0x2192}, {"ShortRightArrow", 0x2192}, {"harr", 0x2194},
    {"leftrightarrow", 0x2194}, {"LeftRightArrow", 0x2194}, {"micro", 0x00B5}, {"real", 0x211C},
    {"Re", 0x211C}, {"realpart", 0x211C}, {"Rfr", 0x211C}, {"image", 0x2111}, {"Im", 0x2111},
    {"imagpart", 0x2111}, {"Ifr", 0x2111}, {"alefsym", 0x2135}, {"aleph", 0x2135},
    {"weierp", 0x2118}, {"wp", 0x2118}, {"sum", 0x2211}, {"Sum", 0x2211}, {"prod", 0x220F},
    {"Product", 0x220F}, {"euro", 0x20AC}, {"cent", 0x00A2}, {"pound", 0x00A3},
    {"yen", 0x00A5}, {"curren", 0x00A4}, {"apos", 0x0027}, {"quot", 0x0022}, {"QUOT", 0x0022},
    {"lsquor", 0x201A}, {"sbquo", 0x201A}, {"lsquo", 0x2018}, {"OpenCurlyQuote", 0x2018},
    {"rsquo", 0x2019}, {"rsquor", 0x2019}, {"CloseCurlyQuote", 0x2019}, {"ldquor", 0x201E},
    {"bdquo", 0x201E}, {"ldquo", 0x201C}, {"OpenCurlyDoubleQuote", 0x201C}, {"rdquo", 0x201D},
    {"rdquor", 0x201D}, {"CloseCurlyDoubleQuote", 0x201D}, {"lsaquo", 0x2039},
    {"rsaquo", 0x203A}, {"laquo", 0x00AB}, {"raquo", 0x00BB}, {"amp", 0x0026}, {"AMP", 0x0026},
    {"commat", 0x0040}, {"permil", 0x2030}, {"sect", 0x00A7}, {"copy", 0x00A9},
    {"COPY", 0x00A9}, {"reg", 0x00AE}, {"circledR", 0x00AE}, {"REG", 0x00AE},
    {"trade", 0x2122}, {"TRADE", 0x2122}, {"verbar", 0x007C}, {"vert", 0x007C},
    {"VerticalLine", 0x007C}, {"brvbar", 0x00A6}, {"bsol", 0x005C}, {"shy", 0x00AD},
    {"ndash", 0x2013}, {"mdash", 0x2014}, {"hellip", 0x2026}, {"mldr", 0x2026},
    {"iexcl", 0x00A1}, {"iquest", 0x00BF}, {"para", 0x00B6}, {"middot", 0x00B7},
    {"centerdot", 0x00B7}, {"CenterDot", 0x00B7}, {"bull", 0x2022}, {"bullet", 0x2022},
    {"lrm", 0x200E}, {"rlm", 0x200F}, {"zwj", 0x200D}, {"zwnj", 0x200C}, {"thinsp", 0x2009},
    {"ThinSpace", 0x2009}, {"ensp", 0x2002}, {"emsp", 0x2003}, {"nbsp", 0x00A0},
    {"NonBreakingSpace", 0x00A0}, {"sup1", 0x00B9}, {"sup2", 0x00B2}, {"sup3", 0x00B3},
    {"ordf", 0x00AA}, {"ordm", 0x00BA}, {"larr", 0x2190}, {"leftarrow", 0x2190},
    {"LeftArrow", 0x2190}, {"slarr", 0x2190}, {"ShortLeftArrow", 0x2190}, {"uarr", 0x2191},
    {"uparrow", 0x2191}, {"UpArrow", 0x2191}, {"ShortUpArrow", 0x2191}, {"darr", 0x2193},
    {"downarrow", 0x2193}, {"DownArrow", 0x2193}, {"ShortDownArrow", 0x2193}, {"crarr", 0x21B5},
    {"lArr", 0x21D0}, {"Leftarrow", 0x21D0}, {"DoubleLeftArrow", 0x21D0}, {"uArr", 0x21D1},
    {"Uparrow", 0x21D1}, {"DoubleUpArrow", 0x21D1}, {"rArr", 0x21D2}, {"Rightarrow", 0x21D2},
    {"Implies", 0x21D2}, {"DoubleRightArrow", 0x21D2}, {"dArr", 0x21D3}, {"Downarrow", 0x21D3},
    {"DoubleDownArrow", 0x21D3}, {"hArr", 0x21D4}, {"Leftrightarrow", 0x21D4},
    {"DoubleLeftRightArrow", 0x21D4}, {"iff", 0x21D4}, {"spades", 0x2660},
    {"spadesuit", 0x2660}, {"clubs", 0x2663}, {"clubsuit", 0x2663}, {"hearts", 0x2665},
    {"heartsuit", 0x2665}, {"diams", 0x2666}, {"diamondsuit", 0x2666}, {"dagger", 0x2020},
    {"Dagger", 0x2021}, {"ddagger", 0x2021}, {"loz", 0x25CA}, {"lozenge", 0x25CA},
    {"lceil", 0x2308}, {"LeftCeiling", 0x2308}, {"rceil", 0x2309}, {"RightCeiling", 0x2309},
    {"lfloor", 0x230A}, {"LeftFloor", 0x230A}, {"rfloor", 0x230B}, {"RightFloor", 0x230B},
};
// clang-format on

HtmlEntityMap& Table() {
  // A function-local static is built on first use, so the map exists even when another static
  // initializer asks for it early.
  static HtmlEntityMap table;
  return table;
}

// The same names over their UTF-8 spelling, for the UTF-8 decoder.
std::unordered_map<std::string_view, char16_t>& Utf8Table() {
  // The keys are views of the literals in kEntityRows, which live as long as the program. A key
  // made from a temporary string would dangle.
  static std::unordered_map<std::string_view, char16_t> table;
  return table;
}

// One flag covers both tables. They are filled inside a single call_once and not changed here
// afterwards, so lookups need no lock.
std::once_flag g_tableFilled;

bool IsHexDigit(unsigned c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Expects a character that passed IsHexDigit. Setting bit 0x20 folds the case: 'B' is 0x42,
// becomes 0x62, and less 0x61 plus 10 gives 11.
unsigned HexValue(unsigned c) {
  if (c <= '9') return c - '0';
  return (c | 0x20) - 'a' + 10;
}
// The range from TAB to CR also takes in LF, vertical tab and form feed.
bool IsSpace(unsigned c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A code unit of either width as an unsigned number (bytes are not signed).
unsigned Unit(char c) { return static_cast<unsigned char>(c); }
unsigned Unit(char16_t c) { return c; }

// Reads a number the way "%x" (hex) or atoi (decimal) would: leading white
// space, a sign, for hex an optional "0x"; nothing readable gives 0. Values
// are saturated so that an overflow can never land inside 1-65535.
template <typename Char>
long long ReadNumber(std::basic_string_view<Char> text, bool hex) {
  size_t i = 0;
  while (i < text.size() && IsSpace(Unit(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // The prefix counts only with a hexadecimal digit behind it. "0x41" is read as 0x41, while "0xg"
  // is read as the digit 0 and ends at the x.
  if (hex && i + 2 < text.size() && text[i] == '0' && (Unit(text[i + 1]) | 0x20) == 'x' &&
      IsHexDigit(Unit(text[i + 2]))) {
    i += 2;
  }
  long long value = 0;
  for (; i < text.size(); ++i) {
    const unsigned c = Unit(text[i]);
    unsigned digit;
    if (hex && IsHexDigit(c)) {
      digit = HexValue(c);
    } else if (!hex && c >= '0' && c <= '9') {
      digit = c - '0';
    } else {
      // Reading ends at the first character that is no digit, and what came before it counts:
      // "65abc" gives 65.
      break;
    }
    value = value * (hex ? 16 : 10) + digit;
    // With the value held at 0x100000000, the next round reaches at most 16 times that plus 15,
    // which long long holds easily, so a digit string of any length cannot overflow.
    if (value > 0xFFFFFFFFLL) value = 0xFFFFFFFFLL + 1;
  }
  // A negative number needs no handling of its own, since ResolveReference rejects whatever is
  // below 1.
  return negative ? -value : value;
}

char16_t LookUp(std::u16string_view name) {
  const HtmlEntityMap& table = Table();
  auto hit = table.find(std::u16string(name));
  return hit == table.end() ? 0 : hit->second;
}

// Needs no temporary string, unlike the UTF-16 lookup, because this table is keyed by views.
char16_t LookUp(std::string_view name) {
  const auto& table = Utf8Table();
  auto hit = table.find(name);
  return hit == table.end() ? 0 : hit->second;
}

// The character a reference name stands for; 0 when it is none.
template <typename Char>
char16_t ResolveReference(std::basic_string_view<Char> name) {
  if (const char16_t named = LookUp(name)) return named;
  long long value = 0;
  // Either case of the x is accepted. A bare "#x" leaves nothing to read, gives 0 and so counts as
  // no reference.
  if (name.size() >= 2 && name[0] == '#' && (Unit(name[1]) | 0x20) == 'x') {
    value = ReadNumber(name.substr(2), true);
  } else if (!name.empty() && name[0] == '#') {
    value = ReadNumber(name.substr(1), false);
  }
  // The result is a single UTF-16 unit, so larger numbers give 0 and their reference stays as
  // written. Surrogate values pass through here; whether two of them make a pair is left to the
  // output type.
  return value >= 1 && value <= 0xFFFF ? static_cast<char16_t>(value) : 0;
}

// Needs no pairing logic: surrogates from two neighbouring references land side by side in the
// text and form the pair by themselves.
struct Utf16Out {
  std::u16string text;
  void Append(std::u16string_view run) { text += run; }
  void Append(char16_t c) { text += c; }
};

// Writes what the UTF-16 result would become in UTF-8: two references that
// make a surrogate pair, one after the other, give one character; a lone
// surrogate gives U+FFFD.
class Utf8Out {
 public:
  std::string text;

  void Append(std::string_view run) {
    // DecodeInto also appends the empty run between two adjacent references. Flushing for it would
    // tear "&#55357;&#56832;" apart, which has to become one character.
    if (run.empty()) return;
    // Real text after a held high surrogate proves that surrogate lone, so its U+FFFD must go out
    // before the run to keep the order.
    FlushHigh();
    text += run;
  }
  void Append(char16_t c) {
    if (high_ && c >= 0xDC00 && c <= 0xDFFF) {
      // Each half gives ten bits: for 0xD83D and 0xDE00 this is 0x10000 + 0xF400 + 0x200 =
      // 0x1F600.
      Write(0x10000 + ((high_ - 0xD800u) << 10) + (c - 0xDC00u));
      high_ = 0;
      return;
    }
    // No low half followed, so a surrogate still held is lone. This also covers two high
    // surrogates in a row: the first becomes U+FFFD and the second is held next.
    FlushHigh();
    if (c >= 0xD800 && c <= 0xDBFF) {
      // Held back instead of written, because only the next Append shows whether the other half
      // follows.
      high_ = c;
    } else {
      // High surrogates went to the branch above, so the ones replaced here are low surrogates
      // with no high one before them.
      Write(c >= 0xD800 && c <= 0xDFFF ? 0xFFFD : c);
    }
  }
  // Ends the output. A high surrogate at the very end of the input is still held and reaches the
  // text only through this flush, so the result must be fetched here and not from text. The text
  // is moved out, which makes this a call for once per object.
  std::string Take() {
    FlushHigh();
    return std::move(text);
  }

 private:
  void FlushHigh() {
    if (high_) Write(0xFFFD);
    high_ = 0;
  }
  void Write(char32_t c) { AppendUtf8(c, text); }

  // 0 means that nothing is held, which cannot be mistaken for a surrogate, as those start at
  // 0xD800.
  char16_t high_ = 0;
};

template <typename Char, typename Out>
void DecodeInto(std::basic_string_view<Char> text, Out& out) {
  // A caller may decode before any HTML-to-text conversion filled the table.
  InitHtmlEntityTable();
  using View = std::basic_string_view<Char>;
  // find_first_of reads the array as a C string, so the 0 is its terminator and the stops are the
  // four characters before it.
  static constexpr Char kStops[] = {';', ' ', '\r', '\n', 0};
  size_t pos = 0;
  while (true) {
    const size_t amp = text.find(Char('&'), pos);
    if (amp == View::npos) {
      out.Append(text.substr(pos));
      return;
    }
    // Each round handles one '&'. For "a &amp; b &x" the first appends "a " and '&', the second "
    // b " and a literal '&' since no ';' follows, and the last search finds nothing and appends
    // "x".
    out.Append(text.substr(pos, amp - pos));
    pos = amp + 1;
    if (pos == text.size()) {
      out.Append(char16_t('&'));
      return;
    }
    const size_t stop = text.find_first_of(kStops, pos);
    // A blank, a line break or the end of the text before any ';' makes the '&' an ordinary
    // character. pos stays right behind it, so the following text is scanned again and can still
    // hold a reference: "&a &lt;" gives "&a <".
    if (stop == View::npos || text[stop] != ';') {
      out.Append(char16_t('&'));
      continue;
    }
    const View name = text.substr(pos, stop - pos);
    // Scanning goes on behind the ';', so decoded characters are not looked at again: "&amp;lt;"
    // becomes "&lt;" and not "<".
    pos = stop + 1;
    if (char16_t c = ResolveReference(name)) {
      out.Append(c);
    } else {
      // An unknown name goes out unchanged with its '&' and ';', so "&foo;" survives, as does "&;"
      // with its empty name.
      out.Append(text.substr(amp, stop + 1 - amp));
    }
  }
}

}  // namespace

void InitHtmlEntityTable() {
  // Threads that arrive during the filling wait until it is done, so none of them decodes with
  // half a table.
  std::call_once(g_tableFilled, [] {
    HtmlEntityMap& table = Table();
    auto& utf8 = Utf8Table();
    table.reserve(std::size(kEntityRows));
    utf8.reserve(std::size(kEntityRows));
    for (const EntityRow& row : kEntityRows) {
      // Copying char by char into UTF-16 is a correct conversion only because the names are plain
      // ASCII; a new row has to keep to that.
      table.emplace(std::u16string(row.name, row.name + std::strlen(row.name)), row.value);
      // emplace leaves an existing key alone, so if a name were listed twice, its first row would
      // count in both tables.
      utf8.emplace(row.name, row.value);
    }
  });
}

// Does not fill the table: the map is empty until InitHtmlEntityTable or one of the decoders has
// run.
const HtmlEntityMap& HtmlEntityTable() { return Table(); }

std::u16string DecodeHtmlEntities(const std::u16string& text) {
  Utf16Out out;
  out.text.reserve(text.size());
  DecodeInto(std::u16string_view(text), out);
  // text is a member of out, so without the explicit move the return would copy it.
  return std::move(out.text);
}

std::string DecodeHtmlEntitiesUtf8(std::string_view text) {
  Utf8Out out;
  // One reservation is enough: the shortest reference that resolves takes four bytes, such as
  // "&lt;", and a single unit needs at most three in UTF-8, so the output does not outgrow the
  // input.
  out.text.reserve(text.size());
  DecodeInto(text, out);
  return out.Take();
}
