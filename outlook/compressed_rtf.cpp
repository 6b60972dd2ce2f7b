// Both forms go through one reader of the header; sizes are kept in 64 bits
// so that no sum of header fields can wrap.
#include "outlook/compressed_rtf.h"

#include <algorithm>
#include <cstring>

namespace qp::outlook {
namespace {

constexpr uint32_t kLzfu = 0x75465A4C;
constexpr uint32_t kMela = 0x414C454D;
constexpr size_t kHeader = 16;
constexpr size_t kWindow = 4096;

// The initial dictionary: common RTF text that references can point into
// from the first token on.
constexpr char kDictionary[] =
    "{\\rtf1\\ansi\\mac\\deff0\\deftab720{\\fonttbl;}{\\f0\\fnil \\froman \\fswiss \\fmodern \\fscript "
    "\\fdecor MS Sans SerifSymbolArialTimes New RomanCourier{\\colortbl\\red0\\green0\\blue0\r\n\\par "
    "\\pard\\plain\\f0\\fs20\\b\\i\\u\\tab\\tx";
constexpr size_t kDictionarySize = sizeof kDictionary - 1;
static_assert(kDictionarySize == 207);

uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

void DropFinalNul(std::vector<uint8_t>& rtf) {
  if (!rtf.empty() && rtf.back() == 0) rtf.pop_back();
}

// Copies length bytes from the most recent position with the given
// dictionary offset; the copy may overlap what it writes.
void CopyReference(std::vector<uint8_t>& buffer, size_t& w, size_t offset, size_t length) {
  int64_t s = static_cast<int64_t>((w / kWindow) * kWindow + offset);
  if (s >= static_cast<int64_t>(w)) s -= kWindow;
  for (size_t i = 0; i < length && w < buffer.size(); ++i, ++s, ++w) {
    buffer[w] = s < 0 ? 0 : buffer[static_cast<size_t>(s)];
  }
}

std::vector<uint8_t> Lzfu(std::span<const uint8_t> value, uint64_t rawSize) {
  std::vector<uint8_t> buffer(kDictionarySize + rawSize, 0);
  std::memcpy(buffer.data(), kDictionary, kDictionarySize);
  size_t w = kDictionarySize, r = kHeader;
  const size_t end = value.size();
  unsigned control = 0, tokens = 0;
  while (w < buffer.size() && r < end) {
    if (tokens++ % 8 == 0) {
      control = value[r++];
      if (r >= end) break;
    } else {
      control >>= 1;
    }
    if ((control & 1) == 0) {
      buffer[w++] = value[r++];
      continue;
    }
    if (r + 2 >= end) break;  // a last reference is the end marker
    const size_t offset = (size_t(value[r]) << 4) | (value[r + 1] >> 4);
    const size_t length = (value[r + 1] & 15u) + 2;
    r += 2;
    if (offset == w % kWindow) break;
    CopyReference(buffer, w, offset, length);
  }
  std::vector<uint8_t> rtf(buffer.begin() + kDictionarySize, buffer.end());
  DropFinalNul(rtf);
  return rtf;
}

std::vector<uint8_t> Stored(std::span<const uint8_t> value, uint64_t rawSize) {
  const uint64_t n = std::min<uint64_t>(rawSize, value.size() - kHeader);
  std::vector<uint8_t> rtf(value.begin() + kHeader, value.begin() + static_cast<ptrdiff_t>(kHeader + n));
  DropFinalNul(rtf);
  return rtf;
}

}  // namespace

std::vector<uint8_t> DecompressRtf(std::span<const uint8_t> value) {
  if (value.size() < kHeader) return {};
  const uint64_t compSize = Get32(value.data());
  const uint64_t rawSize = Get32(value.data() + 4);
  const uint32_t type = Get32(value.data() + 8);
  if ((type != kLzfu && type != kMela) || compSize > value.size() - 4) return {};
  if (type == kMela) return Stored(value, rawSize);
  return rawSize > kMaxRtfSize ? std::vector<uint8_t>{} : Lzfu(value, rawSize);
}

}  // namespace qp::outlook
