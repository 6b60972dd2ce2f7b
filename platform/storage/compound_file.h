// Compound files (structured storage) held in memory: a tree of storages and
// streams read from, or written to, one byte buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qp::storage {

// One storage or stream. A storage's children come in the order the file's
// directory keeps them (its sibling tree walked in order).
struct Element {
  std::u16string name;
  bool storage = false;
  std::vector<uint8_t> data;       // a stream's bytes
  std::vector<Element> children;   // a storage's elements
  uint8_t clsid[16] = {};          // a storage's class id, kept for copies

  const Element* Find(std::u16string_view childName) const;
  Element* Find(std::u16string_view childName);
};

enum class ReadResult {
  kOk,
  kNotCompoundFile,  // no compound-file header
  kDamaged,          // a header, but no directory that can be read
};

// Storages nested deeper than this are left out of the tree, so a crafted
// file cannot drive the walk (or its callers) arbitrarily deep.
constexpr size_t kMaxStorageDepth = 64;

// True when bytes start with a compound-file header this reader can read.
bool IsCompoundFile(std::span<const uint8_t> bytes);

// Reads the whole file into root (a storage named "Root Entry"). Sector
// indices outside the file end a chain, a chain that comes back to a sector
// ends there, and a stream holds only the bytes its chain really has.
ReadResult ReadCompoundFile(std::span<const uint8_t> bytes, Element& root);

// A version 3 compound file (512-byte sectors) holding root's tree.
std::vector<uint8_t> WriteCompoundFile(const Element& root);

// The directory's order of names: shorter names first, then code unit by
// code unit with ASCII letters compared as upper case.
int CompareElementNames(std::u16string_view a, std::u16string_view b);

}  // namespace qp::storage
