// Reads a .msg file with @kenjiuno/msgreader and prints what it found, one
// "key<TAB>base64 of the value" line each: subject, senderName,
// senderEmail, body, html, then one "recipient" line per recipient
// ("type|name|email") and one "attachment" line per attachment
// ("fileName|contentId|base64 content"), or an "embedded" line for an
// attached message ("name|subject|body").
'use strict';
const fs = require('fs');
const path = require('path');
const MsgReader = require(path.join(__dirname, '../support/npm-outlook/node_modules/@kenjiuno/msgreader')).default;

const reader = new MsgReader(fs.readFileSync(process.argv[2]));
const data = reader.getFileData();
const line = (key, value) => process.stdout.write(key + '\t' + Buffer.from(value || '').toString('base64') + '\n');
line('subject', data.subject);
line('senderName', data.senderName);
line('senderEmail', data.senderSmtpAddress || data.senderEmail);
line('body', data.body);
line('html', data.html ? Buffer.from(data.html) : data.bodyHtml);
for (const r of data.recipients || []) line('recipient', [r.recipType || 'to', r.name || '', r.smtpAddress || r.email || ''].join('|'));
for (const a of data.attachments || []) {
  if (a.innerMsgContent) {
    line('embedded', [a.name || '', (a.innerMsgContentFields || {}).subject || '', (a.innerMsgContentFields || {}).body || ''].join('|'));
    continue;
  }
  const got = reader.getAttachment(a);
  line('attachment', [got.fileName || a.fileName || '', a.pidContentId || '', Buffer.from(got.content).toString('base64')].join('|'));
}
