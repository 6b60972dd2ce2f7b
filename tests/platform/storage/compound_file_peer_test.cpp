// Our compound files against readers and writers no one here wrote.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include <cstdio>
#include "platform/storage/compound_file.h"
#include "platform/storage/compound_format.h"
#include "tests/platform/storage/storage_tree.h"

using qp::storage::Element;
using namespace qp::test;

namespace {

const std::string kHere = std::string(QP_SOURCE_DIR) + "/tests/platform/storage/";

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// path -> (size, checksum) of every stream, as olefile reads them.
std::map<std::string, std::string> OlefileListing(const std::string& path) {
  std::string out;
  EXPECT_EQ(0, RunProgram({"/usr/bin/python3", kHere + "list_storage.py", path}, "", &out));
  std::map<std::string, std::string> listing;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    const size_t tab = line.find('\t');
    listing[line.substr(0, tab)] = line.substr(tab + 1);
  }
  return listing;
}

std::string Fnv1aHex(const std::vector<uint8_t>& data) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (uint8_t b : data) h = (h ^ b) * 0x100000001B3ull;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  return hex;
}

void CollectStreams(const Element& e, const std::string& prefix, std::map<std::string, std::string>& out) {
  for (const Element& c : e.children) {
    const std::string path = prefix + U8(c.name);
    if (c.storage) CollectStreams(c, path + "/", out);
    else out[path] = std::to_string(c.data.size()) + "\t" + Fnv1aHex(c.data);
  }
}

}  // namespace

TEST(CompoundFilePeerTest, OlefileReadsWhatWeWrite) {
  Element root = Storage("Root Entry", {Stream("__substg1.0_0037001F", "S\0u\0b\0"), Stream("Large", Pattern(50000, 5)),
                                        Storage("__attach_version1.0_#00000000",
                                                {Stream("__substg1.0_37010102", Pattern(4096, 6))})});
  TempDir dir;
  const std::vector<uint8_t> file = qp::storage::WriteCompoundFile(root);
  WriteFile(dir.file("ours.cfb"), std::string(file.begin(), file.end()));
  std::map<std::string, std::string> ours;
  CollectStreams(root, "", ours);
  EXPECT_EQ(ours, OlefileListing(dir.file("ours.cfb")));
}

// OLE::Storage_Lite lays out 512- or 4096-byte sectors, but writes the
// sector shift of 512 in both headers: the test marks the second as the
// version 4 file it is (shift 12), which olefile then reads as well.
TEST(CompoundFilePeerTest, WeReadWhatOleStorageLiteWrites) {
  for (int block : {512, 4096}) {
    TempDir dir;
    const std::string path = dir.file("lite.cfb");
    ASSERT_EQ(0, RunProgram({"/usr/bin/perl", kHere + "shape_storage.pl", path, std::to_string(block)}, "", nullptr));
    std::vector<uint8_t> file = Bytes(ReadFile(path));
    if (block == 4096) {
      qp::storage::format::Put16(&file[qp::storage::format::kMajorVersion], 4);
      qp::storage::format::Put16(&file[qp::storage::format::kSectorShift], 12);
      WriteFile(path, std::string(file.begin(), file.end()));
    }
    Element root;
    ASSERT_EQ(qp::storage::ReadResult::kOk, qp::storage::ReadCompoundFile(file, root)) << block;
    std::map<std::string, std::string> ours;
    CollectStreams(root, "", ours);
    EXPECT_EQ(OlefileListing(path), ours) << block;
    ASSERT_EQ(3u, root.children.size());
    // Its sibling tree puts "Small" left of "Big" and "Folder" right of it;
    // the walk keeps the tree's order as written.
    EXPECT_EQ("Small,Big,Folder", U8(root.children[0].name) + "," + U8(root.children[1].name) + "," +
                                      U8(root.children[2].name));
    const qp::storage::Element* big = root.Find(u"Big");
    ASSERT_NE(nullptr, big);
    EXPECT_TRUE(Pattern(9000, 2) == Text(big->data));
  }
}
