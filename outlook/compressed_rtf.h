// Compressed RTF, as Outlook keeps a message's RTF body: a 16-byte header
// (sizes, type, CRC) and either the RTF as stored ("MELA") or LZ77 tokens
// over a 4096-byte dictionary ("LZFu").
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace qp::outlook {

// Compressed RTF claiming more than this is not decompressed (the result is
// empty): the working buffer is sized by the claim.
constexpr uint64_t kMaxRtfSize = 64ull * 1024 * 1024;

// The RTF of a compressed-RTF value, without a final NUL; empty when the
// value is too short, of another type, inconsistent or too large. The CRC
// is not checked. A value that ends early leaves the rest of the claimed
// size as zero bytes.
std::vector<uint8_t> DecompressRtf(std::span<const uint8_t> value);

}  // namespace qp::outlook
