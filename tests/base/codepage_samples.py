#!/usr/bin/python3
"""Reference samples for the code-page tests, made with Python's codecs.

For every code page of the charset table that Python has a codec for,
prints one line per sample: the code page, 0 or 1 (1 for stateful
encodings, whose byte form may legitimately differ between encoders), the
sample as UTF-16 code units in hex and its encoded bytes in hex. The
samples are each candidate character that the codec encodes and decodes
back unchanged without a zero byte (the conversions take NUL-terminated
text), then all of them together.
"""
import sys

CODECS = {
    950: "cp950", 50221: "iso2022_jp", 51949: "euc_kr", 936: "gbk", 52936: "hz",
    852: "cp852", 866: "cp866", 50220: "iso2022_jp", 50225: "iso2022_kr",
    28591: "iso8859_1", 28592: "iso8859_2", 28593: "iso8859_3", 28594: "iso8859_4",
    28595: "iso8859_5", 28596: "iso8859_6", 28597: "iso8859_7", 28598: "iso8859_8",
    28599: "iso8859_9", 28605: "iso8859_15", 20866: "koi8_r", 949: "cp949",
    932: "cp932", 1200: "utf_16_le", 1201: "utf_16_be", 65000: "utf_7", 65001: "utf_8",
    1250: "cp1250", 1251: "cp1251", 1252: "cp1252", 1253: "cp1253", 1254: "cp1254",
    1255: "cp1255", 1256: "cp1256", 1257: "cp1257", 1258: "cp1258", 874: "cp874",
    54936: "gb18030", 51932: "euc_jp", 20932: "euc_jp",
}
STATEFUL = {50220, 50221, 50225, 52936, 65000}

# Characters where encoders are known to disagree on purpose (the
# backslash/yen and tilde/overline positions of the Japanese sets, the wave
# dash and friends) are left out: they are vendor choices, not conversions.
EXCLUDED = set("\\~") | {chr(c) for c in (0x301C, 0x2016, 0x2212, 0x00A2, 0x00A3, 0x00AC,
                                          0x2014, 0x2015, 0x00A6, 0xFF5E, 0x2225, 0xFFE0,
                                          0xFFE1, 0xFFE2, 0x203E, 0x00A5)}


# Where Python's tables are not the Windows ones the platform follows:
# Python's cp950 gives the Windows user-defined area (lead bytes C6 to C8)
# to Cyrillic and kana, Windows to private use; ICU's KS X 1001 table for
# EUC-KR and ISO-2022-KR lacks the euro and registered signs of 1998 and
# reads A1A4 and A1A9 as U+30FB and U+2010.
def known_difference(cp, char, data):
    if cp == 950:
        return len(data) == 2 and 0xC6 <= data[0] <= 0xC8
    if cp in (51949, 50225):
        return char in "\u20ac\u00ae" or (cp == 50225 and char in "\u00ad\u00b7")
    return False


def candidates():
    ranges = [(0x20, 0x7E), (0xA0, 0x17F), (0x391, 0x3C9), (0x401, 0x45F), (0x5D0, 0x5EA),
              (0x621, 0x64A), (0xE01, 0xE3A), (0x3041, 0x3093), (0x30A1, 0x30F6)]
    chars = [chr(c) for lo, hi in ranges for c in range(lo, hi + 1)]
    chars += list("日本語中文漢字國語한국어가나다라마바사€“”‘’•–")
    return [c for c in chars if c not in EXCLUDED]


def kept_chars(cp, codec):
    kept = []
    for c in candidates():
        try:
            b = c.encode(codec)
        except UnicodeEncodeError:
            continue
        if b.decode(codec) == c and 0 not in b and not known_difference(cp, c, b):
            kept.append(c)
    return kept


def main():
    for cp, codec in CODECS.items():
        chars = kept_chars(cp, codec)
        for text in chars + ["".join(chars)]:
            units = text.encode("utf_16_le")
            words = "".join("%04x" % (units[i] | units[i + 1] << 8)
                            for i in range(0, len(units), 2))
            print(cp, 1 if cp in STATEFUL else 0, words, text.encode(codec).hex())
    return 0


if __name__ == "__main__":
    sys.exit(main())
