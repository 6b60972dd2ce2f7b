// Windows code-page numbers and the ICU converters that carry them.
//
// A page is listed only where ICU's converter gives the Windows mapping, or
// does after the few byte corrections below. ICU's "windows-*-2000"
// converters (874, 936, 949, 950) are the Windows tables themselves,
// including the private-use code points Windows gives undefined bytes. For
// the other Windows ANSI pages the IBM "windows-125x with euro" tables
// (ibm-53xx, ibm-944x) match Windows; the older "ibm-125x" tables lack the
// euro and several letters and are not used.
//
// Not listed, since ICU has no converter for them: 708 (ASMO 708), 1361
// (Johab), 10010, 10017, 10021, 10079, 10082 (Mac Romanian, Ukrainian, Thai,
// Icelandic, Croatian), 20105-20108 (IA5 variants), 50227 (ISO-2022 Chinese,
// whose Windows form ICU does not reproduce). 1200/1201 are UTF-16 and
// 50932/50949 auto-detect: none of them is a multi-byte page.
#include "platform/sys/codepage_table.h"

#include <algorithm>
#include <array>

namespace qp::sys {
namespace {

using K = CodePageKind;

// Micro sign where ICU has the Greek mu.
constexpr BytePatch kMicroE6[] = {{0xE6, 0x00B5}};
constexpr BytePatch k852[] = {{0xAA, 0x00AC}};
// Arabic DOS: Windows has the Arabic percent sign and other glyph forms;
// 0x9F is undefined there (ICU: a zero-width space).
constexpr BytePatch k864[] = {
    {0x25, 0x066A}, {0x9F, 0xFFFD}, {0xD7, 0xFEC1}, {0xD8, 0xFEC5}, {0xF1, 0x0651}};
constexpr BytePatch k869[] = {{0x88, 0x00B7}, {0xEF, 0x0384}};
// Greek EBCDIC: Windows maps the unassigned positions to SUB.
constexpr BytePatch k875[] = {{0xDC, 0x001A}, {0xE1, 0x001A}, {0xEC, 0x001A},
                              {0xED, 0x001A}, {0xFC, 0x001A}, {0xFD, 0x001A}};
// Turkish EBCDIC: ICU's table has the later lira sign, Windows the ordinal.
constexpr BytePatch k1026[] = {{0x9A, 0x00AA}};
// Shift-JIS single bytes that Windows maps and ICU leaves undefined.
constexpr BytePatch k932[] = {
    {0x80, 0x0080}, {0xA0, 0xF8F0}, {0xFD, 0xF8F1}, {0xFE, 0xF8F2}, {0xFF, 0xF8F3}};

// Windows ANSI holes outside 0x80-0x9F: Windows gives them private-use code
// points (as its 874 table, which ICU has, does).
constexpr BytePatch k1253[] = {{0xAA, 0xF8F9}, {0xD2, 0xF8FA}, {0xFF, 0xF8FB}};
constexpr BytePatch k1255[] = {{0xD9, 0xF88D}, {0xDA, 0xF88E}, {0xDB, 0xF88F}, {0xDC, 0xF890},
                               {0xDD, 0xF891}, {0xDE, 0xF892}, {0xDF, 0xF893}, {0xFB, 0xF894},
                               {0xFC, 0xF895}, {0xFF, 0xF896}};
constexpr BytePatch k1257[] = {{0xA1, 0xF8FC}, {0xA5, 0xF8FD}};

constexpr std::span<const BytePatch> kNone;

// clang-format off
constexpr CodePageEntry kTable[] = {
    // EBCDIC
    {37, "ibm-37_P100-1995", K::SingleByte, false, false, kNone},
    {500, "ibm-500_P100-1995", K::SingleByte, false, false, kNone},
    {870, "ibm-870_P100-1995", K::SingleByte, false, false, kNone},
    {875, "ibm-875_P100-1995", K::SingleByte, false, false, k875},
    {1026, "ibm-1026_P100-1995", K::SingleByte, false, false, k1026},
    {1047, "ibm-1047_P100-1995", K::SingleByte, false, false, kNone},
    {1140, "ibm-1140_P100-1997", K::SingleByte, false, false, kNone},
    {1141, "ibm-1141_P100-1997", K::SingleByte, false, false, kNone},
    {1142, "ibm-1142_P100-1997", K::SingleByte, false, false, kNone},
    {1143, "ibm-1143_P100-1997", K::SingleByte, false, false, kNone},
    {1144, "ibm-1144_P100-1997", K::SingleByte, false, false, kNone},
    {1145, "ibm-1145_P100-1997", K::SingleByte, false, false, kNone},
    {1146, "ibm-1146_P100-1997", K::SingleByte, false, false, kNone},
    {1147, "ibm-1147_P100-1997", K::SingleByte, false, false, kNone},
    {1148, "ibm-1148_P100-1997", K::SingleByte, false, false, kNone},
    {1149, "ibm-1149_P100-1997", K::SingleByte, false, false, kNone},
    // DOS (OEM)
    {437, "ibm-437_P100-1995", K::SingleByte, true, false, kMicroE6},
    {720, "ibm-720_P100-1997", K::SingleByte, true, true, kNone},
    {737, "ibm-737_P100-1997", K::SingleByte, true, false, kNone},
    {775, "ibm-775_P100-1996", K::SingleByte, true, false, kNone},
    {850, "ibm-850_P100-1995", K::SingleByte, true, false, kNone},
    {852, "ibm-852_P100-1995", K::SingleByte, true, false, k852},
    {855, "ibm-855_P100-1995", K::SingleByte, true, false, kNone},
    {857, "ibm-857_P100-1995", K::SingleByte, true, false, kNone},
    {858, "ibm-858_P100-1997", K::SingleByte, true, false, kNone},
    {860, "ibm-860_P100-1995", K::SingleByte, true, false, kMicroE6},
    {861, "ibm-861_P100-1995", K::SingleByte, true, false, kMicroE6},
    {862, "ibm-862_P100-1995", K::SingleByte, true, false, kMicroE6},
    {863, "ibm-863_P100-1995", K::SingleByte, true, false, kMicroE6},
    {864, "ibm-864_X110-1999", K::SingleByte, true, false, k864},
    {865, "ibm-865_P100-1995", K::SingleByte, true, false, kMicroE6},
    {866, "ibm-866_P100-1995", K::SingleByte, true, false, kNone},
    {869, "ibm-869_P100-1995", K::SingleByte, true, false, k869},
    // Windows ANSI
    {874, "windows-874-2000", K::SingleByte, false, true, kNone},
    {1250, "ibm-5346_P100-1998", K::SingleByte, false, true, kNone},
    {1251, "ibm-5347_P100-1998", K::SingleByte, false, true, kNone},
    {1252, "ibm-5348_P100-1997", K::SingleByte, false, true, kNone},
    {1253, "ibm-5349_P100-1998", K::SingleByte, false, true, k1253},
    {1254, "ibm-5350_P100-1998", K::SingleByte, false, true, kNone},
    {1255, "ibm-9447_P100-2002", K::SingleByte, false, true, k1255},
    {1256, "ibm-9448_X100-2005", K::SingleByte, false, true, kNone},
    {1257, "ibm-9449_P100-2002", K::SingleByte, false, true, k1257},
    {1258, "ibm-5354_P100-1998", K::SingleByte, false, true, kNone},
    // Macintosh
    {10000, "macos-0_2-10.2", K::SingleByte, false, false, kNone},
    {10006, "macos-6_2-10.4", K::SingleByte, false, false, kNone},
    {10007, "macos-7_3-10.2", K::SingleByte, false, false, kNone},
    {10029, "macos-29-10.2", K::SingleByte, false, false, kNone},
    {10081, "macos-35-10.2", K::SingleByte, false, false, kNone},
    // ISO and others
    {20127, "US-ASCII", K::SingleByte, false, false, kNone},
    {20866, "ibm-878_P100-1996", K::SingleByte, false, false, kNone},
    {21866, "ibm-1168_P100-2002", K::SingleByte, false, false, kNone},
    {28591, "ISO-8859-1", K::SingleByte, false, false, kNone},
    {28592, "ibm-912_P100-1995", K::SingleByte, false, false, kNone},
    {28593, "ibm-913_P100-2000", K::SingleByte, false, false, kNone},
    {28594, "ibm-914_P100-1995", K::SingleByte, false, false, kNone},
    {28595, "ibm-915_P100-1995", K::SingleByte, false, false, kNone},
    {28596, "ibm-1089_P100-1995", K::SingleByte, false, false, kNone},
    {28597, "ibm-9005_X110-2007", K::SingleByte, false, false, kNone},
    {28598, "ibm-5012_P100-1999", K::SingleByte, false, false, kNone},
    {28599, "ibm-920_P100-1995", K::SingleByte, false, false, kNone},
    {28603, "ibm-921_P100-1995", K::SingleByte, false, false, kNone},
    {28605, "ibm-923_P100-1998", K::SingleByte, false, false, kNone},
    // ISO-8859-8 visual order: the same bytes as 28598, shown differently.
    {38598, "ibm-5012_P100-1999", K::SingleByte, false, false, kNone},
    // East Asian
    {932, "ibm-943_P15A-2003", K::Icu, true, false, k932},
    {936, "windows-936-2000", K::Icu, false, false, kNone},
    {949, "windows-949-2000", K::Icu, false, false, kNone},
    {950, "windows-950-2000", K::Icu, false, false, kNone},
    {20932, "euc-jp-2007", K::Icu, false, false, kNone},
    {20936, "ibm-1383_P110-1999", K::Icu, false, false, kNone},
    {20949, "ibm-970_P110_P110-2006_U2", K::Icu, false, false, kNone},
    {51932, "euc-jp-2007", K::Icu, false, false, kNone},
    {51936, "windows-936-2000", K::Icu, false, false, kNone},
    {51949, "ibm-970_P110_P110-2006_U2", K::Icu, false, false, kNone},
    {52936, "HZ", K::Icu, false, false, kNone},
    {54936, "gb18030", K::Icu, false, false, kNone},
    // ISO-2022. 50220 writes half-width katakana as full-width ones; so does
    // 50221 here, where Windows would use the JIS X 0201 set (ESC ( I), which
    // ICU does not write. 50222 uses the SO/SI form. All three read every form.
    {50220, "ISO_2022,locale=ja,version=0", K::Icu, false, false, kNone},
    {50221, "ISO_2022,locale=ja,version=0", K::Icu, false, false, kNone},
    {50222, "ISO_2022,locale=ja,version=3", K::Icu, false, false, kNone},
    {50225, "ISO_2022,locale=ko,version=0", K::Icu, false, false, kNone},
    // Unicode
    {65000, "UTF-7", K::Icu, false, false, kNone},
    {65001, nullptr, K::Utf8, false, false, kNone},
};
// clang-format on

}  // namespace

const CodePageEntry* FindCodePage(UINT codePage) {
  for (const auto& e : kTable) {
    if (e.codePage == codePage) return &e;
  }
  return nullptr;
}

std::span<const CodePageEntry> AllCodePages() { return kTable; }

}  // namespace qp::sys
