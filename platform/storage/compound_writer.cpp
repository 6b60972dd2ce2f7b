// Writing a version 3 compound file: streams below the cutoff go to the mini
// stream, the rest to their own sectors; each storage's children form a
// balanced sibling tree coloured as a valid red-black tree.
#include <algorithm>
#include <numeric>

#include "platform/storage/compound_file.h"
#include "platform/storage/compound_format.h"

namespace qp::storage {
namespace {

using namespace format;

constexpr uint32_t kSector = 512;
constexpr uint32_t kPerFatSector = kSector / 4;

struct OutEntry {
  const Element* element = nullptr;
  uint32_t left = kNoStream, right = kNoStream, child = kNoStream;
  uint8_t color = kBlack;
  uint32_t start = kEndOfChain;
  uint64_t size = 0;
};

uint32_t SectorsFor(uint64_t bytes, uint32_t unit) { return static_cast<uint32_t>((bytes + unit - 1) / unit); }

class Writer {
 public:
  std::vector<uint8_t> Write(const Element& root);

 private:
  uint32_t AddTree(const std::vector<const Element*>& sorted, size_t lo, size_t hi, int depth, int redDepth);
  void AddStorage(uint32_t id);
  void PlaceStreams();
  uint32_t Allocate(uint32_t count, std::vector<uint32_t>& table);
  void Emit(std::vector<uint8_t>& out) const;
  void EmitDirectory(std::vector<uint8_t>& dir) const;

  std::vector<OutEntry> entries_;
  std::vector<uint32_t> fat_;
  std::vector<uint32_t> miniFat_;
  std::vector<uint8_t> mini_;
  std::vector<std::pair<uint32_t, const std::vector<uint8_t>*>> bigStreams_;
  uint32_t dirStart_ = kEndOfChain, miniFatStart_ = kEndOfChain, miniStart_ = kEndOfChain;
  uint32_t fatCount_ = 0, difatCount_ = 0, difatStart_ = kEndOfChain;
};

// Balanced tree of sorted[lo, hi): the middle on top. Leaves sit on two
// levels at most; those on the deeper level are red, which keeps every path
// equally black.
uint32_t Writer::AddTree(const std::vector<const Element*>& sorted, size_t lo, size_t hi, int depth, int redDepth) {
  if (lo >= hi) return kNoStream;
  const size_t mid = lo + (hi - lo) / 2;
  const uint32_t id = static_cast<uint32_t>(entries_.size());
  entries_.push_back({sorted[mid]});
  entries_[id].color = depth == redDepth ? kRed : kBlack;
  const uint32_t left = AddTree(sorted, lo, mid, depth + 1, redDepth);
  const uint32_t right = AddTree(sorted, mid + 1, hi, depth + 1, redDepth);
  entries_[id].left = left;
  entries_[id].right = right;
  return id;
}

int TreeHeight(size_t n) {
  int h = 0;
  while (n) {
    n /= 2;
    ++h;
  }
  return h;  // levels of a tree built by halving, counting from 1
}

void Writer::AddStorage(uint32_t id) {
  const Element& storage = *entries_[id].element;
  std::vector<const Element*> sorted;
  for (const Element& child : storage.children) sorted.push_back(&child);
  std::sort(sorted.begin(), sorted.end(),
            [](const Element* a, const Element* b) { return CompareElementNames(a->name, b->name) < 0; });
  const size_t n = sorted.size();
  const bool perfect = ((n + 1) & n) == 0;
  const size_t first = entries_.size();
  entries_[id].child = AddTree(sorted, 0, n, 1, perfect ? -1 : TreeHeight(n));
  const size_t last = entries_.size();
  for (size_t i = first; i < last; ++i) {
    if (entries_[i].element->storage) AddStorage(static_cast<uint32_t>(i));
  }
}

// Appends a chain of count sectors to a table; the first sector's number.
uint32_t Writer::Allocate(uint32_t count, std::vector<uint32_t>& table) {
  if (count == 0) return kEndOfChain;
  const uint32_t first = static_cast<uint32_t>(table.size());
  for (uint32_t i = 1; i < count; ++i) table.push_back(first + i);
  table.push_back(kEndOfChain);
  return first;
}

void Writer::PlaceStreams() {
  for (size_t i = 1; i < entries_.size(); ++i) {
    OutEntry& e = entries_[i];
    if (e.element->storage) continue;
    const std::vector<uint8_t>& data = e.element->data;
    e.size = data.size();
    if (data.size() < kMiniStreamCutoff) {
      e.start = Allocate(SectorsFor(data.size(), kMiniSectorSize), miniFat_);
      if (e.start != kEndOfChain) mini_.insert(mini_.end(), data.begin(), data.end());
      mini_.resize(miniFat_.size() * kMiniSectorSize);
    } else {
      e.start = Allocate(SectorsFor(data.size(), kSector), fat_);
      bigStreams_.push_back({e.start, &data});
    }
  }
  entries_[0].size = mini_.size();
  entries_[0].start = miniStart_ = Allocate(SectorsFor(mini_.size(), kSector), fat_);
  miniFatStart_ = Allocate(SectorsFor(miniFat_.size() * 4, kSector), fat_);
  dirStart_ = Allocate(SectorsFor(entries_.size() * kDirEntrySize, kSector), fat_);
  // The FAT describes itself and the DIFAT sectors: grow both until they fit.
  const uint32_t data = static_cast<uint32_t>(fat_.size());
  while (true) {
    const uint32_t difat = fatCount_ > kHeaderDifatCount ? SectorsFor(fatCount_ - kHeaderDifatCount, kPerFatSector - 1) : 0;
    const uint32_t fat = SectorsFor(data + fatCount_ + difat, kPerFatSector);
    if (fat == fatCount_ && difat == difatCount_) break;
    fatCount_ = fat;
    difatCount_ = difat;
  }
  for (uint32_t i = 0; i < fatCount_; ++i) fat_.push_back(kFatSector);
  difatStart_ = difatCount_ ? static_cast<uint32_t>(fat_.size()) : kEndOfChain;
  for (uint32_t i = 0; i < difatCount_; ++i) fat_.push_back(kDifatSector);
}

std::vector<uint8_t> Writer::Write(const Element& root) {
  entries_.push_back({&root});
  AddStorage(0);
  PlaceStreams();
  std::vector<uint8_t> out;
  Emit(out);
  return out;
}

void PutEntry(uint8_t* p, const OutEntry& e, bool root) {
  const std::u16string& name = root ? u"Root Entry" : e.element->name;
  const size_t units = std::min<size_t>(name.size(), 31);
  for (size_t i = 0; i < units; ++i) Put16(p + 2 * i, name[i]);
  Put16(p + kEntryNameLength, static_cast<uint16_t>((units + 1) * 2));
  p[kEntryType] = root ? kTypeRoot : e.element->storage ? kTypeStorage : kTypeStream;
  p[kEntryColor] = e.color;
  Put32(p + kEntryLeft, e.left);
  Put32(p + kEntryRight, e.right);
  Put32(p + kEntryChild, e.child);
  if (e.element->storage) std::copy(e.element->clsid, e.element->clsid + 16, p + kEntryClsid);
  Put32(p + kEntryStart, e.element->storage && !root ? 0 : e.start);
  Put64(p + kEntrySize, e.element->storage && !root ? 0 : e.size);
}

void Writer::EmitDirectory(std::vector<uint8_t>& dir) const {
  dir.assign(SectorsFor(entries_.size() * kDirEntrySize, kSector) * kSector, 0);
  for (size_t at = 0; at < dir.size(); at += kDirEntrySize) {
    Put32(&dir[at + kEntryLeft], kNoStream);
    Put32(&dir[at + kEntryRight], kNoStream);
    Put32(&dir[at + kEntryChild], kNoStream);
  }
  for (size_t i = 0; i < entries_.size(); ++i) PutEntry(&dir[i * kDirEntrySize], entries_[i], i == 0);
}

void PutHeader(uint8_t* h, uint32_t fatCount, uint32_t dirStart, uint32_t miniFatStart, uint32_t miniFatCount,
               uint32_t difatStart, uint32_t difatCount) {
  std::copy(kSignature, kSignature + 8, h);
  Put16(h + kMinorVersion, 0x3E);
  Put16(h + kMajorVersion, 3);
  Put16(h + kByteOrder, 0xFFFE);
  Put16(h + kSectorShift, 9);
  Put16(h + kMiniSectorShift, 6);
  Put32(h + kFatSectorCount, fatCount);
  Put32(h + kFirstDirSector, dirStart);
  Put32(h + kMiniCutoff, kMiniStreamCutoff);
  Put32(h + kFirstMiniFatSector, miniFatStart);
  Put32(h + kMiniFatSectorCount, miniFatCount);
  Put32(h + kFirstDifatSector, difatStart);
  Put32(h + kDifatSectorCount, difatCount);
  for (uint32_t i = 0; i < kHeaderDifatCount; ++i) Put32(h + kHeaderDifat + 4 * i, kFreeSector);
}

void PutWords(uint8_t* to, const std::vector<uint32_t>& words, size_t from, size_t count) {
  for (size_t i = 0; i < count; ++i) Put32(to + 4 * i, from + i < words.size() ? words[from + i] : kFreeSector);
}

void Writer::Emit(std::vector<uint8_t>& out) const {
  out.assign(kSector + size_t(fat_.size()) * kSector, 0);
  auto at = [&](uint32_t sector) { return out.data() + kSector + size_t(sector) * kSector; };
  for (const auto& [start, data] : bigStreams_) std::copy(data->begin(), data->end(), at(start));
  if (!mini_.empty()) std::copy(mini_.begin(), mini_.end(), at(miniStart_));
  const uint32_t miniFatSectors = SectorsFor(miniFat_.size() * 4, kSector);
  if (miniFatSectors) PutWords(at(miniFatStart_), miniFat_, 0, miniFatSectors * kPerFatSector);
  std::vector<uint8_t> dir;
  EmitDirectory(dir);
  std::copy(dir.begin(), dir.end(), at(dirStart_));
  const uint32_t fatStart = static_cast<uint32_t>(fat_.size()) - fatCount_ - difatCount_;
  PutWords(at(fatStart), fat_, 0, size_t(fatCount_) * kPerFatSector);
  PutHeader(out.data(), fatCount_, dirStart_, miniFatSectors ? miniFatStart_ : kEndOfChain, miniFatSectors,
            difatStart_, difatCount_);
  std::vector<uint32_t> fatSectors(fatCount_);
  std::iota(fatSectors.begin(), fatSectors.end(), fatStart);
  PutWords(out.data() + kHeaderDifat, fatSectors, 0, std::min(fatCount_, kHeaderDifatCount));
  for (uint32_t d = 0; d < difatCount_; ++d) {
    uint8_t* sector = at(difatStart_ + d);
    PutWords(sector, fatSectors, kHeaderDifatCount + size_t(d) * (kPerFatSector - 1), kPerFatSector - 1);
    Put32(sector + kSector - 4, d + 1 < difatCount_ ? difatStart_ + d + 1 : kEndOfChain);
  }
}

}  // namespace

int CompareElementNames(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (size_t i = 0; i < a.size(); ++i) {
    const char16_t x = a[i] >= u'a' && a[i] <= u'z' ? a[i] - 32 : a[i];
    const char16_t y = b[i] >= u'a' && b[i] <= u'z' ? b[i] - 32 : b[i];
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

std::vector<uint8_t> WriteCompoundFile(const Element& root) { return Writer().Write(root); }

}  // namespace qp::storage
