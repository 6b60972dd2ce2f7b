#!/usr/bin/python3
"""Builds multipart messages with the email package and prints them with
what the email package itself reads back from every part, one line each,
every field in hexadecimal ("-" for a part without a name):
  MESSAGE raw boundary
  PART name type cid charset header-names content"""
import binascii
import quopri
import sys
import urllib.parse
from email import policy
from email.header import Header, decode_header, make_header
from email.mime.application import MIMEApplication
from email.mime.base import MIMEBase
from email.mime.image import MIMEImage
from email.mime.multipart import MIMEMultipart
from email.mime.nonmultipart import MIMENonMultipart
from email.mime.text import MIMEText
from email.parser import BytesParser
from email import encoders

CRLF = policy.compat32.clone(linesep="\r\n")
PNG = bytes.fromhex("89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c489"
                    "0000000d4944415478da63f8ffff3f0005fe02fe0def46b80000000049454e44ae426082")
GIF = b"GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x01\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;"


def qp_text(text, subtype="plain"):
    part = MIMENonMultipart("text", subtype, charset="utf-8")
    part["Content-Transfer-Encoding"] = "quoted-printable"
    part.set_payload(quopri.encodestring(text.encode("utf-8")).decode("ascii"))
    return part


def continued(part, header, value, pieces):
    """A header with the name split into RFC 2231 continuations by hand."""
    step = -(-len(value) // pieces)
    chunks = [value[i:i + step] for i in range(0, len(value), step)]
    params = ";\r\n ".join(f"filename*{i}*={c}" for i, c in enumerate(chunks))
    part[header] = "attachment;\r\n " + params


def encoded_2231(text, charset):
    return f"{charset}''" + urllib.parse.quote(text, safe="", encoding=charset)


def messages():
    # Text, HTML and images, in base64 and quoted-printable.
    m = MIMEMultipart("mixed")
    m.attach(qp_text("Plain text body with caf\u00e9 and a long line " + "x" * 90 + "\n"))
    html = qp_text("<html><body><p>Gr\u00fc\u00dfe</p><img src=\"cid:logo\"></body></html>\n", "html")
    html.add_header("Content-Disposition", "attachment", filename="page.html")
    m.attach(html)
    png = MIMEImage(PNG, "png")
    png.add_header("Content-ID", "<logo@example.com>")
    png.add_header("Content-Disposition", "inline", filename="logo.png")
    m.attach(png)
    gif = MIMEImage(GIF, "gif", name="dot.gif")
    gif.add_header("Content-ID", "  <dot-1>  ")
    m.attach(gif)
    plain8 = MIMEText("eight bit line\nsecond line\n", "plain", "utf-8")
    plain8.replace_header("Content-Transfer-Encoding", "8bit")
    plain8.set_payload("eight bit line\r\nsecond line\r\n")
    plain8.add_header("Content-Disposition", "attachment", filename="notes.txt")
    m.attach(plain8)
    yield m

    # RFC 2231 file names in several charsets, one split into continuations.
    m = MIMEMultipart("mixed")
    m.attach(MIMEText("names follow\n", "plain", "us-ascii"))
    for charset, name in [("utf-8", "r\u00e9sum\u00e9 \u2013 \u65e5\u672c.pdf"),
                          ("iso-8859-1", "caf\u00e9 cr\u00e8me.txt"),
                          ("koi8-r", "\u043e\u0442\u0447\u0451\u0442.doc"),
                          ("shift_jis", "\u5831\u544a\u66f8.xls"),
                          ("iso-8859-2", "\u017ea\u0142o\u015b\u0107.bin")]:
        part = MIMEApplication(("data for " + name).encode("utf-8"), "octet-stream")
        part.add_header("Content-Disposition", "attachment", filename=(charset, "", name))
        m.attach(part)
    long_name = "\u00fcber-lange-datei-" * 6 + "ende.txt"
    part = MIMEApplication(b"\x00\x01\x02binary\xff", "octet-stream")
    continued(part, "Content-Disposition", encoded_2231(long_name, "utf-8"), 3)
    m.attach(part)
    part = MIMEBase("application", "octet-stream")
    part.set_payload(b"name only in the content type")
    part.set_param("name", ("iso-8859-1", "", "d\u00e9j\u00e0.dat"))
    encoders.encode_base64(part)
    m.attach(part)
    yield m

    # Uuencoded and RFC 2047-named parts.
    m = MIMEMultipart("mixed")
    m.attach(MIMEText("see the files\n", "plain", "utf-8"))
    data = bytes(range(256)) * 2
    part = MIMEBase("application", "octet-stream")
    lines = ["begin 644 table.bin"]
    lines += [binascii.b2a_uu(data[i:i + 45]).decode("ascii").rstrip("\n") for i in range(0, len(data), 45)]
    lines += ["`", "end", ""]
    part.set_payload("\n".join(lines))
    part["Content-Transfer-Encoding"] = "x-uuencode"
    part.add_header("Content-Disposition", "attachment", filename="table.bin")
    m.attach(part)
    part = MIMEApplication(b"%PDF-1.4 not really\n", "pdf")
    word = Header("\u0441\u0447\u0451\u0442 \u2116 7.pdf", "utf-8").encode()
    part.add_header("Content-Disposition", "attachment", filename=word)
    m.attach(part)
    note = qp_text("tabs\tand trailing blanks   \nend=with=signs\n")
    note.add_header("Content-Disposition", "attachment", filename="note.txt")
    m.attach(note)
    yield m


def hexed(value):
    if value is None:
        return "-"
    return (value if isinstance(value, bytes) else value.encode("utf-8")).hex() or "="


def describe(message):
    raw = message.as_bytes(policy=CRLF)
    parsed = BytesParser(policy=policy.compat32).parsebytes(raw)
    lines = [f"MESSAGE {hexed(raw)} {hexed(parsed.get_boundary())}"]
    for part in parsed.get_payload():
        name = part.get_filename() or part.get_param("name")
        if isinstance(name, tuple):
            name = name[2]
        if name and "=?" in name:
            name = str(make_header(decode_header(name)))
        cid = part.get("Content-ID")
        fields = [name, part.get_content_type(), cid.strip().strip("<>") if cid else "",
                  part.get_content_charset() or "", "|".join(part.keys()), part.get_payload(decode=True)]
        lines.append("PART " + " ".join(hexed(f) for f in fields))
    return "\n".join(lines)


for m in messages():
    print(describe(m))
