"""Reference results from python's standard library for the MIME codec tests.

Usage: mime_crosscheck.py MODE [COUNT]. Byte values travel as hexadecimal,
one case per line, fields separated by a blank; "-" stands for empty.
"""
import base64
import binascii
import email
import email.policy
import email.utils
import html.entities
import quopri
import random
import sys
import time
from datetime import datetime, timezone
from email.header import Header
from email.message import EmailMessage

POLICY = email.policy.default.clone(linesep="\r\n")
rng = random.Random(20261227)


def hx(b):
    return b.hex() if b else "-"


def unhx(s):
    return b"" if s == "-" else bytes.fromhex(s)


def random_bytes(limit):
    return bytes(rng.randrange(256) for _ in range(rng.randrange(limit + 1)))


def lines():
    for line in sys.stdin:
        line = line.rstrip("\n")
        if line:
            yield line.split(" ")


def parse_header(raw):
    return email.message_from_bytes(raw + b"\r\n\r\n", policy=email.policy.default)


# Texts in several scripts, each with the charsets that can carry it.
SAMPLES = [
    ("Grüße aus München, schöne Feiertage und ein gutes neues Jahr", ["utf-8", "iso-8859-1", "windows-1252", "iso-8859-15"]),
    ("Zażółć gęślą jaźń - przykładowy temat", ["utf-8", "iso-8859-2", "windows-1250"]),
    ("Привет, это длинная тема письма на русском языке", ["utf-8", "koi8-r", "windows-1251", "iso-8859-5"]),
    ("Καλημέρα κόσμε, ένα μεγάλο θέμα", ["utf-8", "iso-8859-7"]),
    ("会議の議事録を送付します。ご確認ください。", ["utf-8", "shift_jis", "euc-jp", "iso-2022-jp"]),
    ("关于明天会议的通知，请准时参加", ["utf-8", "gb2312", "gbk", "GB18030"]),
    ("會議通知：請準時出席明天的會議", ["utf-8", "big5"]),
    ("내일 회의에 대한 안내입니다", ["utf-8", "euc-kr", "ks_c_5601-1987"]),
    ("Emoji 🎉 and 𝄞 outside the BMP", ["utf-8"]),
    ("plain ASCII words, but = and ? and _ need care", ["utf-8", "iso-8859-1"]),
]


def random_text():
    text, charsets = rng.choice(SAMPLES)
    words = text.split(" ")
    n = rng.randrange(1, 4 * len(words))
    return " ".join(rng.choice(words) for _ in range(n)), rng.choice(charsets)


def mode_b64(count):
    for _ in range(count):
        data = random_bytes(200)
        print(hx(data), hx(base64.b64encode(data)), hx(base64.urlsafe_b64encode(data).rstrip(b"=")),
              hx(base64.encodebytes(data)))


def mode_qp_gen(count):
    for _ in range(count):
        data = random_bytes(300)
        print(hx(data), hx(quopri.encodestring(data, quotetabs=rng.random() < 0.5)))


def mode_qp_decode(_):
    for (encoded,) in lines():
        print(hx(quopri.decodestring(unhx(encoded))))


def mode_uu_gen(count):
    for _ in range(count):
        data = random_bytes(300)
        backtick = rng.random() < 0.5
        body = b"".join(binascii.b2a_uu(data[i:i + 45], backtick=backtick)
                        for i in range(0, len(data), 45))
        text = b"begin 644 file.bin\n" + body + (b"`\n" if backtick else b" \n") + b"end\n"
        print(hx(data), hx(text.replace(b"\n", b"\r\n")))


def mode_words_texts(count):
    for _ in range(count):
        text, charset = random_text()
        print(charset, hx(text.encode(charset)), hx(text.encode("utf-8")))


def mode_words_decode(_):
    for (encoded,) in lines():
        print(hx(str(parse_header(b"Subject: " + unhx(encoded))["Subject"]).encode("utf-8")))


def mode_words_gen(count):
    for _ in range(count):
        header = Header()
        for _ in range(rng.randrange(1, 4)):
            text, charset = random_text()
            if rng.random() < 0.2:
                text, charset = "plain words", "us-ascii"
            elif charset in ("big5", "gb2312"):  # python labels these "big5_tw", "eucgb2312_cn"
                charset = "utf-8"
            header.append(text + " ", charset)
        encoded = header.encode(linesep="\r\n", maxlinelen=rng.choice([40, 76, 998])).encode()
        expected = str(parse_header(b"Subject: " + encoded)["Subject"])
        print(hx(encoded), hx(expected.encode("utf-8")))


def mode_fold_gen(count):
    words = "the quick brown fox jumps over a lazy dog while Zoe reads".split()
    for _ in range(count):
        parts = [rng.choice(words) for _ in range(rng.randrange(2, 14))]
        subject = parts[0]
        for word in parts[1:]:
            subject += rng.choice([" ", " ", "\r\n ", "\r\n\t", "\r\n  "]) + word
        name = rng.choice(words) + rng.choice(["\r\n ", " "]) + rng.choice(words)
        raw = ("Subject: " + subject + "\r\nFrom: " + name + " <a@example.org>").encode()
        msg = parse_header(raw)
        print(hx(raw), hx(str(msg["Subject"]).encode()),
              hx(msg["From"].addresses[0].display_name.encode()))


def mode_rfc2231_gen(count):
    for _ in range(count):
        text, charset = random_text()
        if charset in ("iso-2022-jp", "ks_c_5601-1987"):
            charset = "utf-8"
        msg = EmailMessage()
        msg["Content-Disposition"] = "attachment"
        msg.set_param("filename", text + ".pdf", header="Content-Disposition", charset=charset)
        raw = msg.as_bytes(policy=POLICY).split(b"\r\n\r\n")[0]
        again = email.message_from_bytes(raw + b"\r\n\r\n", policy=email.policy.default)
        print(hx(raw), hx(again.get_filename().encode("utf-8")))


def mode_dates(_):
    # Each line: unix time and our text; answers "ok" or what python expected.
    for t, *words in lines():
        t = int(t)
        text = " ".join(words)
        local = datetime.fromtimestamp(t).astimezone()
        offset = int(local.utcoffset().total_seconds()) // 60
        sign = "+" if offset > 0 else "-"
        expected = "%s, %d %s %s %c%02d%02d" % (
            local.strftime("%a"), local.day, local.strftime("%b %Y"), local.strftime("%H:%M:%S"),
            sign, abs(offset) // 60, abs(offset) % 60)
        parsed = email.utils.parsedate_tz(text)
        ok = text == expected and parsed is not None and email.utils.mktime_tz(parsed) == t
        print("ok" if ok else "want " + expected)


def mode_entities(_):
    for (name,) in lines():
        value = html.entities.html5.get(name + ";")
        print(name, "%04X" % ord(value) if value and len(value) == 1 else "-")


MODES = {
    "b64": mode_b64, "qp-gen": mode_qp_gen, "qp-decode": mode_qp_decode, "uu-gen": mode_uu_gen,
    "words-texts": mode_words_texts, "words-decode": mode_words_decode,
    "words-gen": mode_words_gen, "fold-gen": mode_fold_gen, "rfc2231-gen": mode_rfc2231_gen,
    "dates": mode_dates, "entities": mode_entities,
}

if __name__ == "__main__":
    MODES[sys.argv[1]](int(sys.argv[2]) if len(sys.argv) > 2 else 0)
