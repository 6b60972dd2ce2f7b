#!/usr/bin/python3
"""Messages with what python3's email package reads from their headers, one
line each, every field in hexadecimal ("-" for none):
  MESSAGE origin raw subject from-address to-addresses date-unix header-names
The origin is the file of Debian's python test suite the message comes
from, or "generated". Addresses of a list are joined with "\\n", header names
with "\\n"; line ends are CR LF as the component expects them."""
import glob
import os
import sys
from email import policy, utils
from email.header import Header, decode_header, make_header
from email.message import Message
from email.parser import BytesParser

DATA = "/usr/lib/python3.11/test/test_email/data"


def hexs(data):
    if data is None:
        return "-"
    if isinstance(data, str):
        data = data.encode("utf-8", "surrogateescape")
    return data.hex() or "="


def crlf(raw):
    return raw.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")


def generated():
    out = []
    def add(headers, body=b"body\r\n"):
        out.append(b"".join(h.encode("latin-1") + b"\r\n" for h in headers) + b"\r\n" + body)
    add(["From: John Doe <john@example.com>", "To: a@b.c, \"Smith, Ann\" <ann@x.org>, c@d.e",
         "Subject: plain subject", "Date: Tue, 01 Jan 2019 10:00:00 -0500", "Message-ID: <1@x>"])
    add(["From: =?utf-8?q?J=C3=B6rg?= <joerg@example.de>", "To: =?iso-8859-1?q?Andr=E9?= <andre@x.fr>",
         "Subject: =?utf-8?b?" + "SGVsbG8gV8O2cmxk" + "?=", "Date: 2 Feb 2020 23:59:59 +0130"])
    long_subject = Header("A very long subject " * 8, "utf-8").encode(linesep="\r\n")
    add(["From: a@b.c", "Subject: " + long_subject, "Date: Sun, 3 Mar 2019 01:02:03 GMT"])
    add(["From: \"Quoted \\\"Name\\\"\" <q@x.y>", "Subject: folded\r\n continued line",
         "Date: 4 Apr 99 12:00:00 EST", "To: one@a.b", "To: two@a.b"])
    add(["From: bare@address.org", "Cc: x@y.z, w@v.u", "Subject: =?koi8-r?B?8NLJ18XU?=",
         "Date: Mon, 5 May 2025 05:06:07 PDT", "X-Priority: 1 (Highest)"])
    add(["From: =?utf-8?B?5pel5pys6Kqe?= <jp@x.jp>", "Subject: =?iso-2022-jp?B?GyRCRnxLXDhsGyhC?=",
         "Date: Wed, 6 Jun 2018 06:06:06 +0900", "Message-ID: <a.b@c>"])
    add(["From: Name With Comment <c@x.y> (comment)", "Subject: mixed =?utf-8?q?=C3=A9t=C3=A9?= words",
         "Date: 7 Jul 2017 07:07:07 -0700"])
    add(["From: x@y.z", "Subject: Re: [list] odd: colons; and, commas",
         "Date: Thu, 8 Aug 2019 08:08:08 +0000", "X-Empty:", "X-Tab:\tvalue"])
    out.append(b"From: Andr\xe9 <andre@x.fr>\r\nSubject: caf\xe9 cr\xe8me\r\nDate: 9 Sep 2019 09:09:09 +0200\r\n\r\nbody\r\n")
    add(["From: x@y.z", "To: undisclosed-recipients:;", "Subject: group", "Date: 10 Oct 2010 10:10:10 +0000"])
    add(["From: =?UTF-8?Q?encoded_name?= <enc@x.y>", "To: \"a, b\" <ab@x.y>, <angle@x.y>",
         "Subject: =?utf-8?b?8J+Ygg==?= emoji", "Date: Fri, 11 Nov 2011 11:11:11 -1100"])
    return out


def main():
    messages = [("generated %d" % i, m) for i, m in enumerate(generated())]
    for path in sorted(glob.glob(os.path.join(DATA, "msg_*.txt"))):
        with open(path, "rb") as f:
            messages.append((os.path.basename(path), crlf(f.read())))
    for origin, raw in messages:
        msg = BytesParser(policy=policy.compat32).parsebytes(raw)
        subject = msg.get("Subject")
        if subject is not None:
            try:
                subject = str(make_header(decode_header(subject.replace("\r\n", ""))))
            except Exception:
                subject = None
        frm = msg.get_all("From")
        from_addr = utils.parseaddr(frm[0])[1] if frm else None
        to = [a for _, a in utils.getaddresses(msg.get_all("To", []))]
        date = None
        if msg.get("Date"):
            try:
                date = str(int(utils.parsedate_to_datetime(msg.get("Date")).timestamp()))
            except Exception:
                date = None
        names = "\n".join(msg.keys())
        print("MESSAGE", origin.encode().hex(), hexs(raw), hexs(subject), hexs(from_addr),
              hexs("\n".join(to)), hexs(date), hexs(names))


main()
