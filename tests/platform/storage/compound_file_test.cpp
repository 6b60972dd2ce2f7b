/*
 * Trees of storages and streams are built in memory, turned into file bytes by WriteCompoundFile
 * and read back by ReadCompoundFile, and the two trees are compared. The damage tests change
 * single fields of a well-formed file first; they find them through FindEntry and EntryOffset,
 * which rely on 512-byte sectors and a directory in consecutive sectors. A file whose directory or
 * FAT cannot be reached has to be refused, while a fault in one stream or branch still gives a
 * tree. In no damaged case may the streams add up to more bytes than the file has.
 */
#include "platform/storage/compound_file.h"

#include <gtest/gtest.h>

#include "platform/storage/compound_format.h"
#include "tests/platform/storage/storage_tree.h"

using qp::storage::Element;
using qp::storage::ReadCompoundFile;
using qp::storage::ReadResult;
using qp::storage::WriteCompoundFile;
using namespace qp::test;
namespace fmt = qp::storage::format;

namespace {

// The sizes lie around the format's cutoff of 4096 bytes: "aa" with 4095 belongs in mini sectors,
// "Cutoff" with 4096 in regular ones. The children are deliberately not in directory order, and
// two levels of storages test the descent.
Element SampleTree() {
  Element root = Storage("Root Entry", {Stream("b", "bee"), Stream("Empty", ""), Stream("aa", Pattern(4095, 1)),
                                        Stream("Cutoff", Pattern(4096, 2)), Stream("Large", Pattern(70000, 3)),
                                        Storage("Sub", {Stream("Inner", "inner text"),
                                                        Storage("Deeper", {Stream("x", Pattern(5000, 4))})})});
  return root;
}

// Names in the directory's order: by length, then upper-cased.
void ExpectSame(const Element& want, const Element& got) {
  // ASSERT leaves only this call, not the test, but that is enough to keep the loop below from
  // indexing past got.children.
  ASSERT_EQ(want.children.size(), got.children.size()) << U8(want.name);
  std::vector<const Element*> sorted;
  for (const Element& c : want.children) sorted.push_back(&c);
  // Pointers are sorted so that the wanted tree stays as it is. The reader delivers siblings in
  // directory order, so both sides line up index by index.
  std::sort(sorted.begin(), sorted.end(), [](const Element* a, const Element* b) {
    return qp::storage::CompareElementNames(a->name, b->name) < 0;
  });
  for (size_t i = 0; i < sorted.size(); ++i) {
    EXPECT_EQ(U8(sorted[i]->name), U8(got.children[i].name));
    EXPECT_EQ(sorted[i]->storage, got.children[i].storage);
    // Compared as a bool, so a failure prints the stream's name and not thousands of bytes.
    EXPECT_TRUE(sorted[i]->data == got.children[i].data) << U8(sorted[i]->name);
    ExpectSame(*sorted[i], got.children[i]);
  }
}

uint32_t Dword(const std::vector<uint8_t>& f, size_t at) { return fmt::Get32(f.data() + at); }

// The file offset of directory entry n of a file we wrote (one directory
// chain of consecutive sectors).
size_t EntryOffset(const std::vector<uint8_t>& file, uint32_t n) {
  // Sector 0 starts right after the 512-byte header, and an entry takes 128 bytes. With the
  // directory at sector 10, entry 5 is at 512 + 5120 + 640 = 6272.
  return 512 + size_t(Dword(file, fmt::kFirstDirSector)) * 512 + n * 128;
}

// Returns the number of the first entry with exactly this name, letter case included, or
// UINT32_MAX. The callers pass names from SampleTree, whose directory has ten entries in use.
uint32_t FindEntry(const std::vector<uint8_t>& file, const char* name) {
  const std::u16string want = U16(name);
  for (uint32_t n = 0; n < 64; ++n) {
    const size_t at = EntryOffset(file, n);
    std::u16string got;
    // The stored length is in bytes and includes the terminating NUL, so the loop stops two bytes
    // early: "Sub" has length 8 and is read at 0, 2 and 4. A length of 0 gives an empty name.
    for (size_t i = 0; i + 2 < fmt::Get16(&file[at + fmt::kEntryNameLength]); i += 2)
      got.push_back(static_cast<char16_t>(fmt::Get16(&file[at + i])));
    if (got == want) return n;
  }
  return UINT32_MAX;
}

}  // namespace

TEST(CompoundFileTest, WrittenTreeReadsBackInDirectoryOrder) {
  const Element tree = SampleTree();
  const std::vector<uint8_t> file = WriteCompoundFile(tree);
  Element back;
  ASSERT_EQ(ReadResult::kOk, ReadCompoundFile(file, back));
  EXPECT_TRUE(back.storage);
  ExpectSame(tree, back);
  EXPECT_EQ("b", U8(back.children[0].name));  // the shortest name first
}

TEST(CompoundFileTest, ManySiblingsAndAFatBeyondTheHeaderReadBack) {
  Element root = Storage("Root Entry", {});
  // Sizes run from 0 to 299 bytes, so these streams share the mini stream, and the first of them
  // is empty.
  for (int i = 0; i < 300; ++i) root.children.push_back(Stream(("s" + std::to_string(i)).c_str(), Pattern(i, i)));
  // More than 109 FAT sectors: the FAT's own list needs DIFAT sectors.
  root.children.push_back(Stream("huge", Pattern(8 * 1024 * 1024, 9)));
  const std::vector<uint8_t> file = WriteCompoundFile(root);
  // 8 MiB fill 16384 sectors, and a FAT sector holds 128 entries, which makes at least 128 FAT
  // sectors against the 109 the header can list.
  EXPECT_GT(Dword(file, fmt::kDifatSectorCount), 0u);
  Element back;
  ASSERT_EQ(ReadResult::kOk, ReadCompoundFile(file, back));
  ExpectSame(root, back);
}

TEST(CompoundFileTest, BytesThatAreNoCompoundFile) {
  // In order: no bytes, less than a header, no signature, a sector shift that is neither 9 nor 12,
  // and a good file cut one byte short of its header.
  const std::vector<std::vector<uint8_t>> cases = {
      {}, std::vector<uint8_t>(511, 0), std::vector<uint8_t>(4096, 'x'),
      [] { auto f = WriteCompoundFile(SampleTree()); f[fmt::kSectorShift] = 10; return f; }(),
      [] { auto f = WriteCompoundFile(SampleTree()); f.resize(511); return f; }()};
  for (const auto& bytes : cases) {
    Element root;
    EXPECT_EQ(ReadResult::kNotCompoundFile, ReadCompoundFile(bytes, root)) << bytes.size();
    EXPECT_TRUE(root.children.empty());
  }
}

TEST(CompoundFileTest, DamagedFilesStayBounded) {
  const std::vector<uint8_t> good = WriteCompoundFile(SampleTree());
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    ReadResult result;
  };
  const std::vector<Case> cases = {
      {"directory outside the file", [](auto& f) { fmt::Put32(&f[fmt::kFirstDirSector], 100000); },
       ReadResult::kDamaged},
      {"no FAT", [](auto& f) { for (int i = 0; i < 109; ++i) fmt::Put32(&f[fmt::kHeaderDifat + 4 * i], 0xFFFFFFFF); },
       ReadResult::kDamaged},
      {"cut after the header", [](auto& f) { f.resize(1024); }, ReadResult::kDamaged},
      {"large stream's chain loops", [](auto& f) {
         const uint32_t start = Dword(f, EntryOffset(f, FindEntry(f, "Large")) + fmt::kEntryStart);
         // Slot 0 of the header's list names the FAT sector for sectors 0 to 127, so the entry
         // changed below has to be under 128.
         const uint32_t fat = Dword(f, fmt::kHeaderDifat);
         fmt::Put32(&f[512 + fat * 512 + 4 * (start + 3)], start);  // fourth sector links back to the first
       }, ReadResult::kOk},
      {"sibling points back up", [](auto& f) {
         const size_t sub = EntryOffset(f, FindEntry(f, "Sub"));
         // The left link leads to entry 0, the root, and the right link to the entry itself. A
         // walk that did not remember where it had been would never end.
         fmt::Put32(&f[sub + fmt::kEntryLeft], 0);
         fmt::Put32(&f[sub + fmt::kEntryRight], FindEntry(f, "Sub"));
       }, ReadResult::kOk},
      {"child out of range", [](auto& f) { fmt::Put32(&f[EntryOffset(f, FindEntry(f, "Sub")) + fmt::kEntryChild], 9999); },
       ReadResult::kOk},
      {"stream claims 4 GB", [](auto& f) { fmt::Put32(&f[EntryOffset(f, FindEntry(f, "Large")) + fmt::kEntrySize], 0xFFFFFFF0); },
       ReadResult::kOk},
      {"cut in half: the directory behind the data is lost", [](auto& f) { f.resize(f.size() / 2); },
       ReadResult::kDamaged},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> file = good;
    c.damage(file);
    Element root;
    EXPECT_EQ(c.result, ReadCompoundFile(file, root)) << c.what;
    size_t total = 0;
    // A std::function, because the lambda has to call itself for the children.
    std::function<void(const Element&)> sum = [&](const Element& e) {
      total += e.data.size();
      for (const Element& k : e.children) sum(k);
    };
    sum(root);
    // This catches both a loop that is read over and over and a claimed size that is believed:
    // neither may produce more data than the file could hold.
    EXPECT_LE(total, file.size()) << c.what;
  }
}

TEST(CompoundFileTest, LoopingChainEndsWhereItRepeats) {
  std::vector<uint8_t> f = WriteCompoundFile(SampleTree());
  const uint32_t start = Dword(f, EntryOffset(f, FindEntry(f, "Large")) + fmt::kEntryStart);
  // The same change as in the loop case above, but here the content that survives is checked.
  fmt::Put32(&f[512 + Dword(f, fmt::kHeaderDifat) * 512 + 4 * (start + 3)], start);
  Element root;
  ASSERT_EQ(ReadResult::kOk, ReadCompoundFile(f, root));
  const Element* large = root.Find(u"LARGE");  // names match without regard to case
  ASSERT_NE(nullptr, large);
  // The chain yields its four sectors once each, 2048 bytes, although the directory entry still
  // claims 70000.
  EXPECT_TRUE(Pattern(70000, 3).substr(0, 4 * 512) == Text(large->data));
}

TEST(CompoundFileTest, StoragesNestedTooDeeplyAreLeftOut) {
  Element inner = Stream("leaf", "x");
  // Each round wraps the tree so far, so "d79" ends up outermost and the leaf lies below 80
  // storages.
  for (int i = 0; i < 80; ++i) inner = Storage(("d" + std::to_string(i)).c_str(), {inner});
  Element root = Storage("Root Entry", {inner});
  Element back;
  ASSERT_EQ(ReadResult::kOk, ReadCompoundFile(WriteCompoundFile(root), back));
  size_t depth = 0;
  // Counts the levels along the first child. The deepest storage that is kept comes back without
  // children, and the read as a whole still succeeds.
  for (const Element* e = &back; !e->children.empty(); e = &e->children[0]) ++depth;
  EXPECT_EQ(qp::storage::kMaxStorageDepth, depth);
}
