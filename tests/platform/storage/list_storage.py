# Lists a compound file with olefile: one line per stream,
# "path<TAB>size<TAB>FNV-1a 64 of the bytes in hexadecimal".
import sys

import olefile

ole = olefile.OleFileIO(sys.argv[1])
for entry in ole.listdir(streams=True, storages=False):
    data = ole.openstream(entry).read()
    h = 0xCBF29CE484222325
    for b in data:
        h = ((h ^ b) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    print("/".join(entry) + "\t" + str(len(data)) + "\t" + "%016x" % h)
