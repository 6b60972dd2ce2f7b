#!/usr/bin/python3
"""Writes a handful of real-looking messages (plain text, HTML with a text
alternative, attachments, a non-ASCII subject) as 1.eml, 2.eml ... into the
folder given as the only argument."""
import sys
from email.message import EmailMessage
from datetime import datetime, timedelta, timezone
from email.utils import format_datetime, make_msgid
from pathlib import Path


def base(sender, subject, days_ago):
    m = EmailMessage()
    m["From"] = sender
    m["To"] = "Alice Example <alice@example.test>"
    m["Subject"] = subject
    sent = datetime(2026, 12, 27, 9, 30, tzinfo=timezone(timedelta(hours=1))) - timedelta(days=days_ago)
    m["Date"] = format_datetime(sent)
    m["Message-ID"] = make_msgid(domain="example.test")
    return m


def messages():
    m1 = base("Bob Builder <bob@example.test>", "Lunch on Friday?", 3)
    m1.set_content("Hi Alice,\n\nare you free for lunch on Friday at noon?\n\nBob\n")
    yield m1

    m2 = base("Newsletter <news@example.test>", "This week in the garden", 2)
    m2.set_content("Plain-text version: the tomatoes are ripe.\n")
    m2.add_alternative("<html><body><h1>This week</h1><p>The <b>tomatoes</b> are ripe.</p></body></html>\n",
                       subtype="html")
    yield m2

    m3 = base("Carol Accounts <carol@example.test>", "Invoice 2026-117 and the signed contract", 1)
    m3.set_content("Please find the invoice and the contract attached.\n")
    m3.add_attachment(b"%PDF-1.4\n% a tiny stand-in for a PDF\n%%EOF\n", maintype="application",
                      subtype="pdf", filename="invoice-2026-117.pdf")
    m3.add_attachment("Name;Amount\nWidgets;12.50\n", subtype="csv", filename="items.csv")
    yield m3

    m4 = base("Jürgen Müller <juergen@example.test>", "Grüße aus Köln – Ünïcødé 👋", 1)
    m4.set_content("Schöne Grüße aus Köln!\n")
    m4.add_attachment("Résumé des réunions\n".encode("utf-8"), maintype="text", subtype="plain",
                      filename="résumé.txt")
    yield m4

    m5 = base("Dana <dana@example.test>", "Photo from the trip", 0)
    m5.set_content("One picture attached.\n")
    png = bytes.fromhex("89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c489"
                        "0000000d4944415478da63f8cfc0f01f0005000201a0b5f2600000000049454e44ae426082")
    m5.add_attachment(png, maintype="image", subtype="png", filename="trip.png")
    yield m5


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    for n, m in enumerate(messages(), 1):
        (out / f"{n}.eml").write_bytes(m.as_bytes(policy=m.policy.clone(linesep="\r\n")))


if __name__ == "__main__":
    main()
