// libFuzzer target: the compressed-RTF reader on arbitrary values.
#include <cstdint>
#include <span>

#include "outlook/compressed_rtf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qp::outlook::DecompressRtf(std::span<const uint8_t>(data, size));
  return 0;
}
