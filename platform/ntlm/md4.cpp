/*
 * Computes an MD4 digest in one call. Md4 feeds whole 64-byte blocks to Block straight from the
 * input, then pads the remainder in a local buffer and runs it through as one or two more. The
 * four-word state carries the result from block to block and is written out low byte first.
 */
#include "platform/ntlm/md4.h"

#include <cstring>

namespace qp::ntlm {
namespace {

// s must be 1 to 31, since a shift by 32 is undefined.
uint32_t Rotl(uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }
uint32_t F(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); }
uint32_t G(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (x & z) | (y & z); }
uint32_t H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }

void Block(uint32_t state[4], const uint8_t* block) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) {
    x[i] = uint32_t(block[i * 4]) | uint32_t(block[i * 4 + 1]) << 8 | uint32_t(block[i * 4 + 2]) << 16 |
           uint32_t(block[i * 4 + 3]) << 24;
  }
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  static const int kS1[4] = {3, 7, 11, 19};
  for (int i = 0; i < 16; ++i) {
    uint32_t t = a + F(b, c, d) + x[i];
    // The words change roles each step instead of the code being unrolled; after 16 steps each is
    // back in its own place.
    a = d; d = c; c = b; b = Rotl(t, kS1[i % 4]);
  }
  static const int kS2[4] = {3, 5, 9, 13};
  for (int i = 0; i < 16; ++i) {
    // Walks the words by columns: i = 0, 1, 2, 3 take words 0, 4, 8, 12, and i = 4 takes word 1.
    int k = (i % 4) * 4 + i / 4;
    uint32_t t = a + G(b, c, d) + x[k] + 0x5A827999u;
    a = d; d = c; c = b; b = Rotl(t, kS2[i % 4]);
  }
  static const int kS3[4] = {3, 9, 11, 15};
  static const int kOrder3[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
  for (int i = 0; i < 16; ++i) {
    uint32_t t = a + H(b, c, d) + x[kOrder3[i]] + 0x6ED9EBA1u;
    a = d; d = c; c = b; b = Rotl(t, kS3[i % 4]);
  }
  state[0] += a; state[1] += b; state[2] += c; state[3] += d;
}

}  // namespace

void Md4(const void* data, size_t count, uint8_t* out) {
  uint32_t state[4] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u};
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  size_t done = 0;
  for (; count - done >= 64; done += 64) Block(state, bytes + done);
  uint8_t tail[128] = {};
  size_t rest = count - done;
  if (rest) std::memcpy(tail, bytes + done, rest);
  tail[rest] = 0x80;
  // The 0x80 byte and the 8-byte length must both fit: 55 left-over bytes fill one block exactly,
  // 56 need a second.
  size_t tailLength = rest < 56 ? 64 : 128;
  uint64_t bits = uint64_t(count) * 8;
  for (int i = 0; i < 8; ++i) tail[tailLength - 8 + i] = uint8_t(bits >> (8 * i));
  Block(state, tail);
  if (tailLength == 128) Block(state, tail + 64);
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) out[i * 4 + j] = uint8_t(state[i] >> (8 * j));
  }
}

}  // namespace qp::ntlm
