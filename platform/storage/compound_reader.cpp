// Reading a compound file from memory. Nothing in the file is trusted: every
// sector and entry number is checked against what the buffer holds, chains
// stop where they repeat a sector, and the walk visits each entry once.
#include <algorithm>
#include <vector>

#include "platform/storage/compound_file.h"
#include "platform/storage/compound_format.h"

namespace qp::storage {
namespace {

using namespace format;

struct DirEntry {
  std::u16string name;
  uint8_t type = 0;
  uint32_t left = kNoStream, right = kNoStream, child = kNoStream;
  uint32_t start = kEndOfChain;
  uint64_t size = 0;
  uint8_t clsid[16] = {};
};

class Reader {
 public:
  explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  bool ReadHeader();
  bool ReadTables();
  bool ReadDirectory();
  void Walk(Element& root);

 private:
  std::vector<uint32_t> Chain(uint32_t start, const std::vector<uint32_t>& table, size_t limit) const;
  std::vector<uint8_t> SectorBytes(const std::vector<uint32_t>& chain, uint64_t size) const;
  std::vector<uint8_t> MiniBytes(uint32_t start, uint64_t size) const;
  std::vector<uint32_t> DifatList() const;
  void AppendFatSector(uint32_t sector);
  void FillStorage(Element& node, uint32_t child, size_t depth);
  void FillElement(Element& element, const DirEntry& entry, size_t depth);
  std::vector<uint32_t> InOrder(uint32_t top);

  std::span<const uint8_t> bytes_;
  uint32_t sectorSize_ = 512;
  uint32_t sectorCount_ = 0;
  bool version4_ = false;
  std::vector<uint32_t> fat_;
  std::vector<uint32_t> miniFat_;
  std::vector<uint8_t> miniStream_;
  std::vector<DirEntry> entries_;
  std::vector<bool> visited_;
  // Streams together never hold more than the file: sectors shared by
  // several chains cannot multiply the memory a small file takes.
  uint64_t budget_ = 0;
};

const uint8_t* Header(std::span<const uint8_t> bytes) { return bytes.data(); }

bool Reader::ReadHeader() {
  if (!IsCompoundFile(bytes_)) return false;
  const uint8_t* h = Header(bytes_);
  sectorSize_ = 1u << Get16(h + kSectorShift);
  budget_ = bytes_.size();
  version4_ = sectorSize_ == 4096;
  // The header takes the whole first sector; sector n starts at (n + 1) * size.
  sectorCount_ = bytes_.size() <= sectorSize_ ? 0 : static_cast<uint32_t>(std::min<uint64_t>(
                     (bytes_.size() - sectorSize_ + sectorSize_ - 1) / sectorSize_, kMaxRegSector));
  return true;
}

// Sector numbers of a chain, stopping at its end, at a number outside the
// table or the file, at a sector seen before, or after limit sectors.
std::vector<uint32_t> Reader::Chain(uint32_t start, const std::vector<uint32_t>& table, size_t limit) const {
  std::vector<uint32_t> chain;
  std::vector<bool> seen(table.size());
  for (uint32_t s = start; s < table.size() && !seen[s] && chain.size() < limit; s = table[s]) {
    seen[s] = true;
    chain.push_back(s);
  }
  return chain;
}

// The bytes of a chain of sectors, at most size of them; a sector cut off
// by the end of the buffer gives what it holds.
std::vector<uint8_t> Reader::SectorBytes(const std::vector<uint32_t>& chain, uint64_t size) const {
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(std::min<uint64_t>(size, uint64_t(chain.size()) * sectorSize_)));
  for (uint32_t s : chain) {
    if (out.size() >= size || s >= sectorCount_) break;
    const uint64_t at = (uint64_t(s) + 1) * sectorSize_;
    const uint64_t n = std::min<uint64_t>({sectorSize_, bytes_.size() - at, size - out.size()});
    out.insert(out.end(), bytes_.begin() + static_cast<ptrdiff_t>(at), bytes_.begin() + static_cast<ptrdiff_t>(at + n));
  }
  return out;
}

std::vector<uint8_t> Reader::MiniBytes(uint32_t start, uint64_t size) const {
  std::vector<uint8_t> out;
  const size_t miniSectors = miniStream_.size() / kMiniSectorSize;
  for (uint32_t s : Chain(start, miniFat_, miniSectors)) {
    if (out.size() >= size || s >= miniSectors) break;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(kMiniSectorSize, size - out.size()));
    const auto from = miniStream_.begin() + static_cast<ptrdiff_t>(size_t(s) * kMiniSectorSize);
    out.insert(out.end(), from, from + static_cast<ptrdiff_t>(n));
  }
  return out;
}

// The FAT's sector numbers: 109 in the header, the rest in a chain of DIFAT
// sectors whose last entry links the next.
std::vector<uint32_t> Reader::DifatList() const {
  const uint8_t* h = Header(bytes_);
  std::vector<uint32_t> list;
  for (uint32_t i = 0; i < kHeaderDifatCount; ++i) list.push_back(Get32(h + kHeaderDifat + 4 * i));
  std::vector<bool> seen(sectorCount_);
  const uint32_t perSector = sectorSize_ / 4 - 1;
  for (uint32_t s = Get32(h + kFirstDifatSector); s < sectorCount_ && !seen[s]; ) {
    seen[s] = true;
    const std::vector<uint8_t> sector = SectorBytes({s}, sectorSize_);
    if (sector.size() < sectorSize_) break;
    for (uint32_t i = 0; i < perSector; ++i) list.push_back(Get32(sector.data() + 4 * i));
    s = Get32(sector.data() + 4 * perSector);
  }
  return list;
}

void Reader::AppendFatSector(uint32_t sector) {
  std::vector<uint8_t> bytes = SectorBytes({sector}, sectorSize_);
  bytes.resize(sectorSize_, 0xFF);
  for (uint32_t i = 0; i < sectorSize_; i += 4) fat_.push_back(Get32(bytes.data() + i));
}

bool Reader::ReadTables() {
  std::vector<bool> used(sectorCount_);
  for (uint32_t s : DifatList()) {
    if (s >= sectorCount_ || used[s]) continue;  // free slots and numbers outside the file
    used[s] = true;
    AppendFatSector(s);
  }
  if (fat_.size() > sectorCount_) fat_.resize(sectorCount_);
  const uint8_t* h = Header(bytes_);
  const std::vector<uint8_t> mini = SectorBytes(Chain(Get32(h + kFirstMiniFatSector), fat_, fat_.size()), UINT64_MAX);
  for (size_t i = 0; i + 4 <= mini.size(); i += 4) miniFat_.push_back(Get32(mini.data() + i));
  return !fat_.empty();
}

DirEntry ParseEntry(const uint8_t* p, bool version4) {
  DirEntry e;
  const size_t units = std::min<size_t>(Get16(p + kEntryNameLength), 64) / 2;
  for (size_t i = 0; i < units; ++i) {
    const char16_t c = static_cast<char16_t>(Get16(p + 2 * i));
    if (c == 0) break;
    e.name.push_back(c);
  }
  e.type = p[kEntryType];
  e.left = Get32(p + kEntryLeft);
  e.right = Get32(p + kEntryRight);
  e.child = Get32(p + kEntryChild);
  std::memcpy(e.clsid, p + kEntryClsid, sizeof e.clsid);
  e.start = Get32(p + kEntryStart);
  // Version 3 writers may leave garbage in the high half of the size.
  e.size = version4 ? Get64(p + kEntrySize) : Get32(p + kEntrySize);
  return e;
}

bool Reader::ReadDirectory() {
  const uint8_t* h = Header(bytes_);
  const std::vector<uint8_t> dir = SectorBytes(Chain(Get32(h + kFirstDirSector), fat_, fat_.size()), UINT64_MAX);
  for (size_t at = 0; at + kDirEntrySize <= dir.size(); at += kDirEntrySize) {
    entries_.push_back(ParseEntry(dir.data() + at, version4_));
  }
  if (entries_.empty() || entries_[0].type != kTypeRoot) return false;
  visited_.assign(entries_.size(), false);
  visited_[0] = true;
  const DirEntry& root = entries_[0];
  miniStream_ = SectorBytes(Chain(root.start, fat_, fat_.size()), root.size);
  return true;
}

// The entries of one sibling tree in order (left subtree, entry, right
// subtree); an entry already placed anywhere in the file is not placed again.
std::vector<uint32_t> Reader::InOrder(uint32_t top) {
  std::vector<uint32_t> order, stack;
  auto take = [&](uint32_t id) {
    if (id >= entries_.size() || visited_[id]) return false;
    visited_[id] = true;
    return true;
  };
  uint32_t id = take(top) ? top : kNoStream;
  while (id != kNoStream || !stack.empty()) {
    for (; id != kNoStream; id = take(entries_[id].left) ? entries_[id].left : kNoStream) stack.push_back(id);
    id = stack.back();
    stack.pop_back();
    order.push_back(id);
    id = take(entries_[id].right) ? entries_[id].right : kNoStream;
  }
  return order;
}

void Reader::FillElement(Element& element, const DirEntry& entry, size_t depth) {
  element.name = entry.name;
  element.storage = entry.type != kTypeStream;
  std::memcpy(element.clsid, entry.clsid, sizeof element.clsid);
  if (element.storage) {
    FillStorage(element, entry.child, depth + 1);
    return;
  }
  const uint64_t size = std::min(entry.size, budget_);
  element.data = entry.size < kMiniStreamCutoff ? MiniBytes(entry.start, size)
                                                : SectorBytes(Chain(entry.start, fat_, fat_.size()), size);
  budget_ -= element.data.size();
}

void Reader::FillStorage(Element& node, uint32_t child, size_t depth) {
  if (depth > kMaxStorageDepth) return;
  for (uint32_t id : InOrder(child)) {
    const DirEntry& entry = entries_[id];
    if (entry.type != kTypeStorage && entry.type != kTypeStream) continue;
    node.children.emplace_back();
    FillElement(node.children.back(), entry, depth);
  }
}

void Reader::Walk(Element& root) { FillElement(root, entries_[0], 0); }

}  // namespace

bool IsCompoundFile(std::span<const uint8_t> bytes) {
  if (bytes.size() < kHeaderSize || std::memcmp(bytes.data(), kSignature, sizeof kSignature) != 0) return false;
  const uint8_t* h = bytes.data();
  const uint16_t shift = Get16(h + kSectorShift);
  return Get16(h + kByteOrder) == 0xFFFE && (shift == 9 || shift == 12) && Get16(h + kMiniSectorShift) == 6;
}

ReadResult ReadCompoundFile(std::span<const uint8_t> bytes, Element& root) {
  root = Element{};
  Reader reader(bytes);
  if (!reader.ReadHeader()) return ReadResult::kNotCompoundFile;
  if (!reader.ReadTables() || !reader.ReadDirectory()) return ReadResult::kDamaged;
  reader.Walk(root);
  return ReadResult::kOk;
}

const Element* Element::Find(std::u16string_view childName) const {
  for (const Element& child : children) {
    if (CompareElementNames(child.name, childName) == 0) return &child;
  }
  return nullptr;
}

Element* Element::Find(std::u16string_view childName) {
  return const_cast<Element*>(static_cast<const Element*>(this)->Find(childName));
}

}  // namespace qp::storage
