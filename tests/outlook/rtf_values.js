// Compressed-RTF values for the decompressor tests. Reads lines of base64
// RTF on stdin; writes one line per input: the value compressed by the
// small LZFu compressor below (greedy, brute force, fine for test-sized
// inputs), a blank, and what @kenjiuno/decompressrtf makes of it, both
// base64.
'use strict';
const path = require('path');
const { decompressRTF } = require(path.join(__dirname, '../support/npm-outlook/node_modules/@kenjiuno/decompressrtf'));

const DICT = Buffer.from(
  '{\\rtf1\\ansi\\mac\\deff0\\deftab720{\\fonttbl;}{\\f0\\fnil \\froman \\fswiss \\fmodern \\fscript ' +
  '\\fdecor MS Sans SerifSymbolArialTimes New RomanCourier{\\colortbl\\red0\\green0\\blue0\r\n\\par ' +
  '\\pard\\plain\\f0\\fs20\\b\\i\\u\\tab\\tx', 'latin1');

const CRC = new Uint32Array(256).map((_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let crc = 0;
  for (const b of bytes) crc = (CRC[(crc ^ b) & 0xFF] ^ (crc >>> 8)) >>> 0;
  return crc;
}

// Longest match (2..17) for input[i..] among the window's offsets, copying
// byte by byte so that a match may overlap what it writes.
function longestMatch(win, w, input, i) {
  let best = { len: 0, off: 0 };
  for (let off = 0; off < 4096; off++) {
    if (off === w % 4096) continue;
    let len = 0;
    while (len < 17 && i + len < input.length) {
      const src = (off + len) % 4096;
      const ahead = (w + len) % 4096;
      const c = ((src - w % 4096 + 4096) % 4096) < len ? input[i + ((src - w % 4096 + 4096) % 4096)] : win[src];
      if (ahead === src && len > 0) break;
      if (c !== input[i + len]) break;
      len++;
    }
    if (len > best.len) best = { len, off };
  }
  return best;
}

function compress(input) {
  const win = Buffer.alloc(4096);
  DICT.copy(win);
  let w = DICT.length;
  const out = [];
  let i = 0, done = false;
  while (!done) {
    const ctlAt = out.length;
    out.push(0);
    let ctl = 0;
    for (let bit = 0; bit < 8; bit++) {
      if (i >= input.length) {
        ctl |= 1 << bit;
        out.push((w % 4096) >> 4, ((w % 4096) & 15) << 4);
        done = true;
        break;
      }
      const m = longestMatch(win, w, input, i);
      if (m.len >= 2) {
        ctl |= 1 << bit;
        out.push(m.off >> 4, ((m.off & 15) << 4) | (m.len - 2));
      } else {
        m.len = 1;
        out.push(input[i]);
      }
      for (let k = 0; k < m.len; k++) { win[w % 4096] = input[i + k]; w++; }
      i += m.len;
    }
    out[ctlAt] = ctl;
  }
  const data = Buffer.from(out);
  const head = Buffer.alloc(16);
  head.writeUInt32LE(data.length + 12, 0);
  head.writeUInt32LE(input.length, 4);
  head.write('LZFu', 8, 'latin1');
  head.writeUInt32LE(crc32(data), 12);
  return Buffer.concat([head, data]);
}

let text = '';
process.stdin.on('data', (d) => { text += d; });
process.stdin.on('end', () => {
  for (const b64 of text.split('\n').filter((l) => l.length)) {
    const value = compress(Buffer.from(b64, 'base64'));
    const peer = Buffer.from(decompressRTF(Array.from(value)));
    process.stdout.write(value.toString('base64') + ' ' + peer.toString('base64') + '\n');
  }
});
