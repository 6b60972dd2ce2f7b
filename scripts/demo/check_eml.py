#!/usr/bin/python3
"""Parses each .eml file given with Python's email package and prints one
line per message: file, subject, sender and attachment names. Exits 1 when a
file does not parse as a message with a Subject and a From."""
import sys
from email import policy
from email.parser import BytesParser


def main():
    bad = 0
    for name in sys.argv[1:]:
        with open(name, "rb") as f:
            m = BytesParser(policy=policy.default).parse(f)
        if m.defects or m["Subject"] is None or m["From"] is None:
            print(f"{name}: does not parse cleanly {list(m.defects)}")
            bad += 1
            continue
        names = [p.get_filename() for p in m.iter_attachments()]
        print(f"{name}: {m['Subject']!s} | {m['From']!s} | {', '.join(n for n in names if n) or '-'}")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
