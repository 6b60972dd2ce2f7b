// Writes the .msg fixtures of the Outlook tests with @tutao/oxmsg into the
// folder given as the first argument. Fixed dates and texts, so the tests
// can name what they expect.
'use strict';
const fs = require('fs');
const path = require('path');
const { Email, Attachment, AttachmentType } = require(path.join(__dirname,
  '../support/npm-outlook/node_modules/@tutao/oxmsg'));

const out = process.argv[2];
const when = new Date(Date.UTC(2024, 2, 5, 9, 7, 3));
const png = Buffer.from('89504e470d0a1a0a0000000d4948445200000001000000010806000000' +
  '1f15c4890000000d4944415478da63f8cfc0f01f0005000201a2f5c3ea0000000049454e44ae426082', 'hex');

function write(name, email) { fs.writeFileSync(path.join(out, name), Buffer.from(email.msg())); }

const full = new Email(false)
  .sender('alice@example.com', 'Alice Ärger')
  .to('bob@example.com', 'Bob Builder')
  .to('carol@example.com')
  .cc('dave@example.com', 'Dave')
  .bcc('eve@example.com', 'Eve')
  .subject('Quarterly report – ünïcode')
  .bodyText('Hello Bob,\r\nthe report is attached.\r\n')
  .bodyHtml('<html><body><p>Hello <b>Bob</b></p><img src="cid:logo@example"></body></html>')
  .sentOn(when);
full.internetMessageId = '<id-1@example.com>';
full.attach(new Attachment(Buffer.from('%PDF-1.4 fake report bytes'), 'report.pdf'));
full.attach(new Attachment(png, 'logo.png', 'logo@example'));
full.attach(new Attachment(Buffer.from('dangerous'), '../../etc/évil.txt'));
write('full.msg', full);

const headers = new Email(false)
  .sender('alice@example.com', 'Alice')
  .to('bob@example.com', 'Bob')
  .subject('Property subject')
  .bodyText('with transport headers')
  .sentOn(when)
  .headers('Received: from mx by host; Tue, 5 Mar 2024 09:07:03 +0000\r\n' +
           'From: "Header Alice" <alice@example.com>\r\nSubject: Header subject\r\n' +
           'Date: Tue, 5 Mar 2024 10:00:00 +0100\r\nMIME-Version: 1.0\r\n\r\n');
write('headers.msg', headers);

const plain = new Email(false).sender('same@example.com', 'SAME@example.com').subject('No recipients')
  .bodyText('only text').sentOn(when);
write('plain.msg', plain);
