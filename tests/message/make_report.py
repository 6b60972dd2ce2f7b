"""Builds a delivery report (RFC 3464) or read report (RFC 8098) with the
standard library's email package, from a JSON description on stdin, and
writes it with CRLF line ends to stdout."""
import json
import sys
from email import message_from_string
from email.mime.message import MIMEMessage
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText
from email.policy import SMTP

request = json.load(sys.stdin)
kind = request.get("kind", "dsn")
report_type = "delivery-status" if kind == "dsn" else "disposition-notification"
report = MIMEMultipart("report", report_type=report_type)
report["From"] = request.get("from", "MAILER-DAEMON@mx.example.net")
report["To"] = request.get("to", "alice@example.org")
report["Subject"] = request.get("subject", "Delivery Status Notification (Failure)")
report.attach(MIMEText(request.get("text", "Your message could not be delivered.\n")))
blocks = "\n\n".join([request.get("fields", "")] + request.get("recipients", []))
status = message_from_string("Content-Type: message/" + report_type + "\n\n" + blocks + "\n")
report.attach(status)
if request.get("original"):
    report.attach(MIMEMessage(message_from_string(request["original"])))
sys.stdout.buffer.write(report.as_bytes(policy=SMTP))
