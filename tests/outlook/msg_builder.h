// Hand-made .msg trees for the reader tests: property streams and entries
// of properties streams, written with our compound-file writer.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/storage/compound_file.h"
#include "tests/support/test_support.h"

namespace qp::test {

inline std::string StreamName(uint32_t id, uint32_t type) {
  char name[32];
  std::snprintf(name, sizeof name, "__substg1.0_%04X%04X", id, type);
  return name;
}

inline storage::Element MsgStream(const std::string& name, const std::string& bytes) {
  storage::Element e;
  e.name = U16(name.c_str());
  e.data.assign(bytes.begin(), bytes.end());
  return e;
}

inline std::string Utf16Le(const char* utf8) {
  std::string out;
  for (char16_t c : U16(utf8)) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out;
}

// A UTF-16 string property, an 8-bit one and a binary one.
inline storage::Element Unicode(uint32_t id, const char* text) { return MsgStream(StreamName(id, 0x001F), Utf16Le(text)); }
inline storage::Element Ansi(uint32_t id, const std::string& bytes) { return MsgStream(StreamName(id, 0x001E), bytes); }
inline storage::Element Binary(uint32_t id, const std::string& bytes) { return MsgStream(StreamName(id, 0x0102), bytes); }

struct Entry {
  uint32_t id;
  uint32_t type;
  uint64_t value;
};

// A properties stream: a header of headerSize bytes, then 16-byte entries.
inline storage::Element Properties(size_t headerSize, const std::vector<Entry>& entries) {
  std::string bytes(headerSize, '\0');
  for (const Entry& e : entries) {
    std::string entry(16, '\0');
    const uint32_t tag = (e.id << 16) | e.type;
    for (int i = 0; i < 4; ++i) entry[i] = static_cast<char>(tag >> (8 * i));
    for (int i = 0; i < 8; ++i) entry[8 + i] = static_cast<char>(e.value >> (8 * i));
    bytes += entry;
  }
  return MsgStream("__properties_version1.0", bytes);
}

inline storage::Element MsgStorage(const std::string& name, std::vector<storage::Element> children) {
  storage::Element e;
  e.name = U16(name.c_str());
  e.storage = true;
  e.children = std::move(children);
  return e;
}

inline std::vector<uint8_t> MsgFile(std::vector<storage::Element> children) {
  return storage::WriteCompoundFile(MsgStorage("Root Entry", std::move(children)));
}

}  // namespace qp::test
