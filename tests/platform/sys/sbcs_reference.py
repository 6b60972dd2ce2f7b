"""Reference tables for the single-byte code pages, from python's codecs.

Prints one line per page that python knows:
  <code page> <decode of each byte 00..FF> | <encode of each decoded character>
Each decode field is four hex digits or "--" (python has no mapping); each
encode field is the byte python writes for that byte's character, or "--".
"""
import sys

PAGES = {
    37: "cp037", 500: "cp500", 875: "cp875", 1026: "cp1026", 1140: "cp1140",
    437: "cp437", 720: "cp720", 737: "cp737", 775: "cp775", 850: "cp850",
    852: "cp852", 855: "cp855", 857: "cp857", 858: "cp858", 860: "cp860",
    861: "cp861", 862: "cp862", 863: "cp863", 864: "cp864", 865: "cp865", 866: "cp866",
    869: "cp869", 874: "cp874",
    1250: "cp1250", 1251: "cp1251", 1252: "cp1252", 1253: "cp1253", 1254: "cp1254",
    1255: "cp1255", 1256: "cp1256", 1257: "cp1257", 1258: "cp1258",
    10000: "mac_roman", 10006: "mac_greek", 10007: "mac_cyrillic",
    10029: "mac_latin2", 10081: "mac_turkish",
    20127: "ascii", 20866: "koi8_r", 21866: "koi8_u",
    28591: "latin_1", 28592: "iso8859_2", 28593: "iso8859_3", 28594: "iso8859_4",
    28595: "iso8859_5", 28596: "iso8859_6", 28597: "iso8859_7", 28598: "iso8859_8",
    28599: "iso8859_9", 28603: "iso8859_13", 28605: "iso8859_15", 38598: "iso8859_8",
}

for page, codec in sorted(PAGES.items()):
    dec, enc = [], []
    for b in range(256):
        try:
            ch = bytes([b]).decode(codec)
        except UnicodeDecodeError:
            dec.append("--")
            enc.append("--")
            continue
        dec.append("%04X" % ord(ch))
        enc.append(ch.encode(codec).hex().upper())
    sys.stdout.write("%d %s | %s\n" % (page, " ".join(dec), " ".join(enc)))
