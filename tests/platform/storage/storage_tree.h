// Small trees of storages and streams for the compound-file tests.
#pragma once

#include <string>

#include "platform/storage/compound_file.h"
#include "tests/support/test_support.h"

namespace qp::test {

// The element keeps its default kind; only Storage sets the storage flag.
inline storage::Element Stream(const char* name, std::string bytes) {
  storage::Element e;
  e.name = U16(name);
  e.data.assign(bytes.begin(), bytes.end());
  return e;
}

inline storage::Element Storage(const char* name, std::vector<storage::Element> children) {
  storage::Element e;
  e.name = U16(name);
  e.storage = true;
  e.children = std::move(children);
  return e;
}

// The i / 251 term shifts the sequence as it goes on, so neighbouring sectors differ and a swapped
// or repeated sector shows. The seed tells streams apart: byte 0 is 7 for seed 1 and 14 for seed
// 2.
inline std::string Pattern(size_t size, unsigned seed) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 31 + seed * 7 + i / 251) & 0xFF);
  return s;
}

inline std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace qp::test
