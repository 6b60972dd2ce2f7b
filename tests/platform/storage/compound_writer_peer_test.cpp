// Compound files of our writer in the shapes a .msg file takes, as
// olefile, olecfinfo and our own reader see them: streams in mini and
// regular sectors, nested storages, directories and FATs over many sectors.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>

#include "tests/platform/storage/storage_tree.h"

using namespace qp::test;
using qp::storage::Element;

namespace {

// path -> "size<TAB>FNV-1a" of every stream, from list_storage.py's lines
// or from a tree.
std::map<std::string, std::string> Listing(const std::string& lines) {
  std::map<std::string, std::string> out;
  std::istringstream in(lines);
  // Only the first tab splits the line, so the value keeps size and hash together. The map also
  // makes the order of the lines irrelevant, so the reader's and olefile's orders need not agree.
  for (std::string line; std::getline(in, line);) out[line.substr(0, line.find('\t'))] = line.substr(line.find('\t') + 1);
  return out;
}

// Appends one line per stream in the form Listing takes apart. A storage adds only its name to the
// paths below it, so an empty storage would leave no trace in the comparison.
void Collect(const Element& e, const std::string& prefix, std::string& lines) {
  for (const Element& c : e.children) {
    if (c.storage) {
      Collect(c, prefix + U8(c.name) + "/", lines);
      continue;
    }
    // The hash must match the peer's bit for bit; the multiplication is meant to wrap at 64 bits.
    // An empty stream keeps this start value.
    uint64_t h = 0xCBF29CE484222325ull;
    for (uint8_t b : c.data) h = (h ^ b) * 0x100000001B3ull;
    // Sixteen hex digits and the NUL.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    lines += prefix + U8(c.name) + "\t" + std::to_string(c.data.size()) + "\t" + hex + "\n";
  }
}

std::vector<Element> Trees() {
  std::vector<Element> trees;
  // Covers an empty stream, one byte, both sides of the 4096-byte cutoff, and a large stream two
  // storages down.
  trees.push_back(Storage("Root Entry", {Stream("empty", ""), Stream("a", "x"), Stream("cutoff-1", Pattern(4095, 1)),
                                         Stream("cutoff", Pattern(4096, 2)),
                                         Storage("__substg1.0_3701000D",
                                                 {Stream("__properties_version1.0", Pattern(24, 3)),
                                                  Storage("__attach_version1.0_#00000000",
                                                          {Stream("__substg1.0_37010102", Pattern(70000, 4))})})}));
  // Sizes grow in steps of 13 up to 299 * 13 = 3887, all below the cutoff, so the mini stream is
  // what grows here. With the root there are 301 directory entries, four to a sector, which takes
  // 76 sectors.
  std::vector<Element> many;
  for (int i = 0; i < 300; ++i) {
    const std::string name = "__substg1.0_" + std::to_string(1000 + i) + "001F";
    many.push_back(Stream(name.c_str(), Pattern(size_t(i) * 13, unsigned(i))));
  }
  trees.push_back(Storage("Root Entry", std::move(many)));
  // More than 7 MB: the FAT needs sectors beyond the header's 109.
  trees.push_back(Storage("Root Entry", {Stream("big", Pattern(8u << 20, 5)), Stream("small", Pattern(100, 6))}));
  return trees;
}

}  // namespace

TEST(CompoundWriterPeerTest, PeersAndOurReaderSeeEveryStream) {
  TempDir dir;
  int n = 0;
  for (const Element& tree : Trees()) {
    // The message takes the value n has now; the increment comes later, in the file name, so the
    // trace and the file carry the same number.
    SCOPED_TRACE(n);
    const std::vector<uint8_t> bytes = qp::storage::WriteCompoundFile(tree);
    // Checked before any reader runs: the file has to end on a sector boundary.
    ASSERT_EQ(0u, bytes.size() % 512);
    const std::string file = dir.file("tree" + std::to_string(n++) + ".cfb");
    WriteFile(file, Text(bytes));
    // Only the exit status counts here; the names and contents are compared through olefile below.
    EXPECT_EQ(0, RunProgram({"olecfinfo", file}, "", nullptr));
    std::string want, ours, peer;
    Collect(tree, "", want);
    EXPECT_EQ(0, RunProgram({"/usr/bin/python3", std::string(QP_SOURCE_DIR) + "/tests/platform/storage/list_storage.py",
                             file},
                            "", &peer));
    // The tree in memory is the reference for both readers, so a mistake shared by our writer and
    // our reader still shows up against the peer.
    EXPECT_EQ(Listing(want), Listing(peer));
    Element back;
    ASSERT_EQ(qp::storage::ReadResult::kOk, qp::storage::ReadCompoundFile(bytes, back));
    Collect(back, "", ours);
    EXPECT_EQ(Listing(want), Listing(ours));
  }
}
