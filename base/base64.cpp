#include "base/base64.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "base/large_buffer.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string EncodeUnwrapped(const BYTE* bytes, size_t count) {
  std::string out;
  out.reserve((count + 2) / 3 * 4);
  for (size_t i = 0; i < count; i += 3) {
    const size_t n = count - i < 3 ? count - i : 3;
    uint32_t group = uint32_t{bytes[i]} << 16;
    if (n > 1) group |= uint32_t{bytes[i + 1]} << 8;
    if (n > 2) group |= bytes[i + 2];
    out += kAlphabet[(group >> 18) & 63];
    out += kAlphabet[(group >> 12) & 63];
    out += n > 1 ? kAlphabet[(group >> 6) & 63] : '=';
    out += n > 2 ? kAlphabet[group & 63] : '=';
  }
  return out;
}

}  // namespace

int Base64Encode(const BYTE* bytes, int count, char** text, bool wrap, int lineLength,
                 const char* breakText) {
  if (!bytes || count < 1 || !text) return 0;
  const std::string plain = EncodeUnwrapped(bytes, static_cast<size_t>(count));
  std::string out;
  if (wrap && lineLength >= 10 && breakText && *breakText) {
    const size_t line = static_cast<size_t>(lineLength);
    out.reserve(plain.size() + (plain.size() / line + 1) * std::strlen(breakText));
    for (size_t i = 0; i < plain.size(); i += line) {
      out.append(plain, i, line);
      if (i + line <= plain.size()) out += breakText;
    }
  } else {
    out = plain;
  }
  char* buffer = static_cast<char*>(std::calloc(out.size() + 1, 1));
  if (!buffer) return 0;
  std::memcpy(buffer, out.data(), out.size());
  *text = buffer;
  return static_cast<int>(out.size());
}

namespace {

constexpr BYTE kPad = 64;
constexpr BYTE kSkip = 128;

// Each byte's sextet, kPad for "=", kSkip for a byte outside the alphabet.
struct SextetTable {
  BYTE value[256];
  constexpr SextetTable() : value() {
    for (BYTE& v : value) v = kSkip;
    for (int i = 0; i < 64; ++i) value[static_cast<BYTE>(kAlphabet[i])] = static_cast<BYTE>(i);
    value[static_cast<BYTE>('=')] = kPad;
  }
};
constexpr SextetTable kSextets;

BYTE Sextet(const char* p) { return kSextets.value[static_cast<BYTE>(*p)]; }

// Where the decoder stands: bytes written, the sextets of an unfinished
// group, and how many "=" ended the text so far (a "=" inside the text is
// read as zero bits, as the trailing ones are).
struct DecodeState {
  BYTE* out;
  uint32_t group = 0;
  int pending = 0;
  size_t symbols = 0;
  size_t trailingPads = 0;
};

void PutGroup(DecodeState& s, uint32_t group) {
  s.out[0] = static_cast<BYTE>(group >> 16);
  s.out[1] = static_cast<BYTE>(group >> 8);
  s.out[2] = static_cast<BYTE>(group);
  s.out += 3;
}

// One character on the slow path: outside the alphabet dropped, "=" counted.
void TakeOne(DecodeState& s, BYTE v) {
  if (v & kSkip) return;
  s.trailingPads = v == kPad ? s.trailingPads + 1 : 0;
  s.group = (s.group << 6) | (v == kPad ? 0 : v);
  ++s.symbols;
  if (++s.pending == 4) {
    PutGroup(s, s.group);
    s.group = 0;
    s.pending = 0;
  }
}

#if defined(__x86_64__)
// 32 characters at a time on CPUs that report AVX2. A character is in the
// alphabet exactly when the class bit of its high nibble is not among the
// bits its low nibble marks as outside: two table lookups per block.
#define QP_AVX2 __attribute__((target("avx2")))

QP_AVX2 inline __m256i HighNibbles(__m256i c) {
  return _mm256_and_si256(_mm256_srli_epi32(c, 4), _mm256_set1_epi8(0x0F));
}

// Non-zero exactly in the bytes outside the alphabet ("=" among them).
QP_AVX2 inline __m256i OutsideAlphabet(__m256i c, __m256i high) {
  // High nibble 2: "+" and "/" only; 3: digits; 4 and 6: from 1; 5 and 7: to A.
  const __m256i lowMarks = _mm256_setr_epi8(
      '\x85', '\x81', '\x81', '\x81', '\x81', '\x81', '\x81', '\x81', '\x81', '\x81', '\x83', '\x8A', '\x8B', '\x8B',
      '\x8B', '\x8A', '\x85', '\x81', '\x81', '\x81', '\x81', '\x81', '\x81', '\x81', '\x81', '\x81', '\x83', '\x8A',
      '\x8B', '\x8B', '\x8B', '\x8A');
  const __m256i highClass = _mm256_setr_epi8(
      '\x80', '\x80', 1, 2, 4, 8, 4, 8, '\x80', '\x80', '\x80', '\x80', '\x80', '\x80', '\x80', '\x80', '\x80', '\x80',
      1, 2, 4, 8, 4, 8, '\x80', '\x80', '\x80', '\x80', '\x80', '\x80', '\x80', '\x80');
  const __m256i low = _mm256_and_si256(c, _mm256_set1_epi8(0x0F));
  return _mm256_and_si256(_mm256_shuffle_epi8(lowMarks, low), _mm256_shuffle_epi8(highClass, high));
}

// The sextets of 32 alphabet characters packed into 12 bytes at the start
// of each 16-byte lane (garbage where a character is outside the alphabet).
QP_AVX2 inline __m256i PackBlock(__m256i c, __m256i high) {
  // The offset from character to sextet by high nibble, "/" moved to slot 1.
  const __m256i offsets = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4,
                                           -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i pack = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6, 5, 4,
                                        10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  const __m256i slot = _mm256_add_epi8(high, _mm256_cmpeq_epi8(c, _mm256_set1_epi8('/')));
  const __m256i sextets = _mm256_add_epi8(c, _mm256_shuffle_epi8(offsets, slot));
  const __m256i pairs = _mm256_maddubs_epi16(sextets, _mm256_set1_epi32(0x01400140));
  const __m256i groups = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
  return _mm256_shuffle_epi8(groups, pack);
}

// The two lanes' 12 bytes to out[0, 24); out[24, 28) is written over too.
QP_AVX2 inline void StoreBlock(BYTE* out, __m256i bytes) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(bytes));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12), _mm256_extracti128_si256(bytes, 1));
}

// One block decoded: its 24 bytes stored at out (28 written), and non-zero
// returned where a character was outside the alphabet.
QP_AVX2 inline __m256i DecodeBlock(const char* p, BYTE* out) {
  const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i high = HighNibbles(c);
  StoreBlock(out, PackBlock(c, high));
  return OutsideAlphabet(c, high);
}

// The last line seen: its length, a whole number of groups and at least a
// block, and the line end and blanks after it (up to 8, no "=").
struct LineShape {
  size_t length = 0;
  size_t endLength = 0;
  uint64_t end = 0;
  uint64_t endMask = 0;
};

void LearnLine(LineShape& shape, size_t length, const char* lineEnd, size_t endLength) {
  if (length % 4 != 0 || length < 32 || endLength > 8) return;
  shape.length = length;
  shape.endLength = endLength;
  shape.end = 0;
  std::memcpy(&shape.end, lineEnd, endLength);
  shape.endMask = endLength == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * endLength)) - 1;
}

// Whole lines of the shape, each a block at every 32 characters and one
// that ends with the line (its overlap stores the same bytes again); the
// first line whose characters or line end differ is left to the caller.
// The stores end 4 bytes past the line's bytes, inside the bound below.
QP_AVX2 const char* DecodeLinesAvx2(const LineShape& shape, const char* p, const char* end, BYTE*& out) {
  const size_t length = shape.length;
  while (static_cast<size_t>(end - p) >= length + 8) {
    uint64_t lineEnd;
    std::memcpy(&lineEnd, p + length, sizeof lineEnd);
    if ((lineEnd ^ shape.end) & shape.endMask) break;
    __m256i outside = _mm256_setzero_si256();
    for (size_t at = 0; at + 32 < length; at += 32) {
      outside = _mm256_or_si256(outside, DecodeBlock(p + at, out + at / 4 * 3));
    }
    outside = _mm256_or_si256(outside, DecodeBlock(p + length - 32, out + (length - 32) / 4 * 3));
    if (!_mm256_testz_si256(outside, outside)) break;
    out += length / 4 * 3;
    p += length + shape.endLength;
  }
  return p;
}

// Blocks of 32 characters while at least 32 remain. A block with a character
// outside the alphabet keeps its whole groups before it; a run of line ends
// and blanks that starts at a group's end is passed over in the block, and
// the line it ends is learnt, so that lines like it go whole. "=", or an odd
// byte inside a group, leaves the rest to the table path. The stores stay
// inside the buffer: with n characters left, whole groups so far plus the
// bytes of n - n % 4 characters fit in three bytes per four plus four.
QP_AVX2 const char* DecodeBlocksAvx2(DecodeState& s, const char* p, const char* end) {
  BYTE* out = s.out;
  LineShape shape;
  const char* lineStart = p;
  while (end - p >= 32) {
    if (shape.length && p == lineStart) {
      p = lineStart = DecodeLinesAvx2(shape, p, end, out);
      if (end - p < 32) break;
    }
    const __m256i outside = DecodeBlock(p, out);
    if (_mm256_testz_si256(outside, outside)) {
      out += 24;
      p += 32;
      continue;
    }
    const uint32_t inside =
        static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(outside, _mm256_setzero_si256())));
    const unsigned first = static_cast<unsigned>(__builtin_ctz(~inside));
    const unsigned whole = first & ~3u;
    out += whole / 4 * 3;
    p += whole;
    if (first != whole) break;
    const uint32_t after = inside >> first;
    const unsigned run = after ? static_cast<unsigned>(__builtin_ctz(after)) : 32 - first;
    uint32_t pads = 0;
    for (unsigned i = 0; i < run; ++i) pads |= p[i] == '=';
    if (pads) break;
    if (after) LearnLine(shape, static_cast<size_t>(p - lineStart), p, run);
    p += run;
    lineStart = p;
  }
  const size_t groups = static_cast<size_t>(out - s.out) / 3;
  if (groups) {
    s.symbols += groups * 4;
    s.trailingPads = 0;
  }
  s.out = out;
  return p;
}
#endif

// Whole groups of four alphabet characters through the table; anything
// else (line ends, blanks, "=", garbage) one by one until a group starts
// again, runs of skipped characters passed over at once.
void DecodeAll(DecodeState& s, const char* p, const char* end) {
#if defined(__x86_64__)
  static const bool avx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
#endif
  while (p < end) {
    if (s.pending == 0) {
#if defined(__x86_64__)
      if (avx2) p = DecodeBlocksAvx2(s, p, end);
#endif
      while (end - p >= 4) {
        const uint32_t a = Sextet(p), b = Sextet(p + 1), c = Sextet(p + 2), d = Sextet(p + 3);
        if ((a | b | c | d) >= kPad) break;
        PutGroup(s, a << 18 | b << 12 | c << 6 | d);
        p += 4;
        s.symbols += 4;
        s.trailingPads = 0;
      }
      if (p == end) return;
    }
    while (p < end && (Sextet(p) & kSkip)) ++p;
    // A whole group behind a line end goes back to the fast path.
    if (s.pending == 0 && end - p >= 4 && (Sextet(p) | Sextet(p + 1) | Sextet(p + 2) | Sextet(p + 3)) < kPad) {
      continue;
    }
    if (p < end) TakeOne(s, Sextet(p++));
  }
}

}  // namespace

bool Base64Decode(const char* text, BYTE** bytes, DWORD* count) {
  if (count) *count = 0;
  if (!text || !bytes || !count) return false;
  return Base64DecodeSpan(text, std::strlen(text), bytes, count);
}

bool Base64DecodeSpan(const char* text, size_t length, BYTE** bytes, DWORD* count) {
  if (count) *count = 0;
  if (!text || !bytes || !count) return false;
  if (length < 3) return false;
  // Room for every group the text can hold, the one padding completes and
  // the terminating zero; shrunk to the exact size afterwards.
  BYTE* buffer = static_cast<BYTE*>(std::malloc(length / 4 * 3 + 4));
  if (!buffer) return false;
  AdviseLargeBuffer(buffer, length / 4 * 3 + 4);
  DecodeState s{buffer};
  DecodeAll(s, text, text + length);
  if (s.symbols == 0) {
    std::free(buffer);
    return false;
  }
  if (s.pending > 0) {
    const int missing = 4 - s.pending;
    s.trailingPads += static_cast<size_t>(missing);
    PutGroup(s, s.group << (6 * missing));
  }
  const size_t written = static_cast<size_t>(s.out - buffer);
  const size_t total = written > s.trailingPads ? written - s.trailingPads : 0;
  buffer[total] = 0;
  if (BYTE* exact = static_cast<BYTE*>(std::realloc(buffer, total + 1))) buffer = exact;
  *bytes = buffer;
  *count = static_cast<DWORD>(total);
  return true;
}

std::string Base64UrlEncode(const BYTE* bytes, int count) {
  if (!bytes || count < 1) return {};
  std::string out = EncodeUnwrapped(bytes, static_cast<size_t>(count));
  while (!out.empty() && out.back() == '=') out.pop_back();
  for (char& c : out) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return out;
}

std::string Base64UrlEncodeText(const char* text) {
  if (!text) return {};
  return Base64UrlEncode(reinterpret_cast<const BYTE*>(text), static_cast<int>(std::strlen(text)));
}

std::string Base64UrlEncodeBytes(const BYTE* bytes, int count) {
  return Base64UrlEncode(bytes, count);
}

std::string Base64UrlDecode(const char* text) {
  if (!text || !*text) return {};
  std::string standard(text);
  for (char& c : standard) {
    if (c == '-') c = '+';
    if (c == '_') c = '/';
  }
  if (standard.size() % 4 == 2) standard += "==";
  if (standard.size() % 4 == 3) standard += "=";
  BYTE* bytes = nullptr;
  DWORD count = 0;
  if (!Base64Decode(standard.c_str(), &bytes, &count)) return {};
  std::string result(reinterpret_cast<const char*>(bytes), count);
  std::free(bytes);
  return result;
}
