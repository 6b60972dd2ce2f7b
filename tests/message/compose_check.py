#!/usr/bin/python3
"""What python3's email package reads from a composed message (the file
named as the argument), one "key hex" line per value:
  subject, from, from-name, to, cc, bcc  (addresses joined with "\\n")
  names      the header field names in order, joined with "\\n"
  structure  the content types of the part tree in walk order, joined by " "
  text, html the decoded text of the first text/plain and text/html leaf
  part       per other leaf: type|disposition|filename|content-id|size|sha256
  defects    the parser's complaints, joined with "\\n"
"""
import hashlib
import sys
from email import policy
from email.parser import BytesParser
from email.utils import getaddresses


def hexs(text):
    return text.encode("utf-8", "surrogateescape").hex() or "="


def addresses(msg, name):
    values = [str(v) for v in msg.get_all(name, [])]
    return "\n".join(addr for _, addr in getaddresses(values))


def main():
    with open(sys.argv[1], "rb") as f:
        msg = BytesParser(policy=policy.default).parse(f)
    out = {
        "subject": str(msg.get("subject", "")),
        "from": addresses(msg, "from"),
        "from-name": getaddresses([str(msg.get("from", ""))])[0][0],
        "to": addresses(msg, "to"),
        "cc": addresses(msg, "cc"),
        "bcc": addresses(msg, "bcc"),
        "names": "\n".join(msg.keys()),
        "structure": " ".join(p.get_content_type() for p in msg.walk()),
    }
    defects = [type(d).__name__ for p in msg.walk() for d in p.defects]
    parts = []
    for part in msg.walk():
        if part.is_multipart():
            continue
        kind = part.get_content_type()
        disposition = part.get_content_disposition() or ""
        if kind in ("text/plain", "text/html") and not disposition:
            key = "text" if kind == "text/plain" else "html"
            out.setdefault(key, part.get_content())
            continue
        data = part.get_payload(decode=True) or b""
        cid = part.get("content-id", "")
        parts.append("|".join([kind, disposition, part.get_filename() or "", str(cid),
                               str(len(data)), hashlib.sha256(data).hexdigest()]))
    for key, value in out.items():
        print(key, hexs(value))
    for value in parts:
        print("part", hexs(value))
    print("defects", hexs("\n".join(defects)))


main()
