#!/usr/bin/python3
"""A corpus of MIME messages with what python3's email package reads from
them, one line per message and one per leaf part, fields in hexadecimal:
  MESSAGE origin raw
  LEAF content-type sha256-of-decoded-bytes sha256-of-text-as-utf8-or-"-"
Messages come from Debian's python test suite (test_email/data) and from
every combination of structure, transfer encoding and charset built here.
Uuencoded messages without MIME are listed with the parts the component
makes of them (python reads them as one text part)."""
import base64
import binascii
import glob
import hashlib
import itertools
import os
import shutil
import subprocess
import tempfile
from email import policy
from email.mime.application import MIMEApplication
from email.mime.base import MIMEBase
from email.mime.image import MIMEImage
from email.mime.multipart import MIMEMultipart
from email.mime.nonmultipart import MIMENonMultipart
from email import encoders
from email.charset import Charset, QP, BASE64
from email.parser import BytesParser

DATA = "/usr/lib/python3.11/test/test_email/data"
CRLF = policy.compat32.clone(linesep="\r\n")
PNG = bytes.fromhex("89504e470d0a1a0a0000000d4948445200000001000000010806000000")
TEXTS = {
    "utf-8": "Grüße, 日本語 and ✓\r\nsecond line\r\n",
    "iso-8859-1": "Café crème\r\nà bientôt\r\n",
    "koi8-r": "Привет мир\r\n",
    "shift_jis": "日本語のテキスト\r\n",
    "windows-1252": "“quotes” – dash €\r\n",
    "us-ascii": "plain ascii text\r\nwith = signs and dots\r\n.\r\n",
}


def sha(data):
    return hashlib.sha256(data).hexdigest()


def text_part(subtype, charset, cte):
    body = TEXTS[charset]
    if subtype == "html":
        body = "<html><body><p>" + body.replace("\r\n", "<br>\r\n") + "</p></body></html>\r\n"
    raw = body.encode(charset)
    part = MIMENonMultipart("text", subtype, charset=charset)
    if cte == "base64":
        part.set_payload(base64.encodebytes(raw).decode("ascii"))
    elif cte == "quoted-printable":
        part.set_payload(binascii.b2a_qp(raw, istext=False).decode("ascii"))
    else:
        part.set_payload(raw.decode("ascii", "surrogateescape"))
    part["Content-Transfer-Encoding"] = cte
    return part


def attachment(kind, index):
    if kind == "pdf":
        part = MIMEApplication(b"%PDF-1.4 fake " + bytes(range(256)) * 3, "pdf")
        part.add_header("Content-Disposition", "attachment", filename="report %d.pdf" % index)
    elif kind == "rfc2231":
        part = MIMEApplication(b"\x00\x01binary" * 50, "octet-stream")
        part.add_header("Content-Disposition", "attachment", filename=("utf-8", "", "naïve résumé %d.bin" % index))
    elif kind == "qp":
        part = MIMEBase("application", "x-data")
        part.set_payload(b"line one = two\r\n" * 20)
        encoders.encode_quopri(part)
        part.add_header("Content-Disposition", "attachment", filename="data%d.txt" % index)
    else:
        part = MIMEImage(PNG, "png")
        part.add_header("Content-ID", "<img%d@x>" % index)
    return part


def structures(charset, cte):
    t = lambda: text_part("plain", charset, cte)
    h = lambda: text_part("html", charset, cte)
    def mp(sub, *parts):
        m = MIMEMultipart(sub)
        for p in parts:
            m.attach(p)
        return m
    yield t()
    yield h()
    yield mp("alternative", t(), h())
    yield mp("mixed", t(), attachment("pdf", 1))
    yield mp("mixed", mp("alternative", t(), h()), attachment("rfc2231", 2))
    yield mp("related", h(), attachment("png", 3))
    yield mp("alternative", t(), mp("related", h(), attachment("png", 4)))
    yield mp("mixed", mp("alternative", t(), mp("related", h(), attachment("png", 5))),
             attachment("pdf", 6), attachment("qp", 7))
    yield mp("mixed", mp("mixed", t(), attachment("qp", 8)), attachment("pdf", 9))


def leaves_of(raw):
    """Leaf parts; an attached message (message/*) is one leaf, as the
    component keeps it: its digest is "*" (python re-generates its text)."""
    msg = BytesParser(policy=policy.compat32).parsebytes(raw)
    out = []
    def walk(part, inner):
        if part.get_content_maintype() == "message" and part.is_multipart():
            out.append((part.get_content_type(), "*", "-"))
            return
        if part.is_multipart():
            for sub in part.get_payload():
                walk(sub, True)
            return
        data = part.get_payload(decode=True) or b""
        text = "-"
        if part.get_content_maintype() == "text":
            charset = part.get_content_charset() or "us-ascii"
            try:
                text = sha(body_text(part, data, inner).decode(charset).encode("utf-8"))
            except (LookupError, UnicodeDecodeError):
                text = "-"
        out.append((part.get_content_type(), sha(data), text))
    walk(msg, False)
    return out


def body_text(part, data, inner):
    """The text of a part as the component's body has it: python leaves out
    the line break before the next boundary line, the component's body
    keeps it (base64 decoding skips line breaks, so there it is gone too)."""
    cte = (part.get("Content-Transfer-Encoding") or "").strip().lower()
    return data + b"\r\n" if inner and cte != "base64" else data


def uuencoded():
    files = [("a.txt", b"hello uuencode\n" * 10), ("b.bin", bytes(range(256)))]
    def block(name, data):
        lines = [binascii.b2a_uu(data[i:i + 45]).decode("ascii").rstrip("\n") for i in range(0, len(data), 45)]
        return "begin 644 %s\r\n%s\r\n`\r\nend\r\n" % (name, "\r\n".join(lines))
    text = "Subject: files\r\nFrom: a@b\r\n\r\nSee attached.\r\n"
    raw = (text + block(*files[0]) + "between the files\r\n" + block(*files[1])).encode("ascii")
    expected = [("text/plain", sha(b"See attached."), sha(b"See attached.\r\n")),
                ("text/plain", sha(b"between the files"), "-"),
                ("text/plain", sha(files[0][1]), "-"), ("application/octet-stream", sha(files[1][1]), "-")]
    return raw, expected


def tool_messages():
    """Messages made by mpack and by sharutils' uuencode, when installed."""
    out = []
    files = [("note.txt", b"hello mpack\n" * 30), ("data.bin", bytes(range(256)) * 40),
             ("r\xc3\xa9sum\xc3\xa9.pdf".encode("latin-1").decode("utf-8"), b"%PDF fake" * 100)]
    with tempfile.TemporaryDirectory() as tmp:
        for index, (name, data) in enumerate(files):
            path = os.path.join(tmp, name)
            with open(path, "wb") as f:
                f.write(data)
            if shutil.which("mpack"):
                target = os.path.join(tmp, "out%d.eml" % index)
                subprocess.run(["mpack", "-s", "mpack " + name, "-o", target, path], check=True)
                with open(target, "rb") as f:
                    raw = crlf(f.read())
                out.append(("mpack " + name, raw, leaves_of(raw)))
            if shutil.which("uuencode"):
                block = subprocess.run(["uuencode", path, "file.bin"], check=True, capture_output=True).stdout
                raw = b"Subject: uuencode\r\nFrom: a@b\r\n\r\nHere it is.\r\n" + crlf(block)
                out.append(("uuencode " + name, raw,
                            [("text/plain", sha(b"Here it is."), sha(b"Here it is.\r\n")),
                             ("application/octet-stream", sha(data), "-")]))
    return out


def crlf(raw):
    return raw.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")


def emit(origin, raw, leaves):
    print("MESSAGE", origin.encode().hex(), raw.hex())
    for ctype, raw_sha, text_sha in leaves:
        print("LEAF", ctype.encode().hex(), raw_sha, text_sha)


def main():
    for charset, cte in itertools.product(TEXTS, ["base64", "quoted-printable", "8bit"]):
        for i, msg in enumerate(structures(charset, cte)):
            msg["Subject"] = "corpus %s %s %d" % (charset, cte, i)
            msg["MIME-Version"] = "1.0"
            raw = msg.as_bytes(policy=CRLF)
            emit("generated %s %s %d" % (charset, cte, i), raw, leaves_of(raw))
    for path in sorted(glob.glob(os.path.join(DATA, "msg_*.txt"))):
        with open(path, "rb") as f:
            raw = f.read().replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
        emit(os.path.basename(path), raw, leaves_of(raw))
    raw, expected = uuencoded()
    emit("uuencoded", raw, expected)
    for origin, raw, leaves in tool_messages():
        emit(origin, raw, leaves)


main()
