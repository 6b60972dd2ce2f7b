// De-encapsulates the HTML of an RTF file (the first argument) with
// rtf-stream-parser and writes it to stdout as UTF-8.
'use strict';
const fs = require('fs');
const path = require('path');
const modules = path.join(__dirname, '../support/npm-outlook/node_modules');
const { deEncapsulateSync } = require(path.join(modules, 'rtf-stream-parser'));
const iconv = require(path.join(modules, 'iconv-lite'));

const result = deEncapsulateSync(fs.readFileSync(process.argv[2]), {
  decode: (buf, enc) => iconv.decode(buf, enc), mode: 'html',
});
process.stdout.write(Buffer.from(result.text, 'utf8'));
