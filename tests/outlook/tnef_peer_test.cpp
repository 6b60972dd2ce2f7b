// The reader against Debian's tnef and ytnef, on the TNEF files npm
// node-tnef ships and on streams of the test's own writer.
#include <dirent.h>
#include <gtest/gtest.h>

#include <map>

#include "outlook/tnef_reader.h"
#include "tests/outlook/outlook_peers.h"
#include "tests/outlook/tnef_writer.h"

using namespace qp::outlook;
using namespace qp::test;

namespace {

using Files = std::map<std::string, std::string>;

// The file lies in the node-tnef package under the source tree, so the tests that use it need that
// npm package installed there.
std::string ShippedFile(const char* name) {
  return ReadFile(std::string(QP_SOURCE_DIR) + "/tests/support/npm-tnef/node_modules/node-tnef/testFiles/" + name);
}

// A directory that cannot be opened gives an empty map, the same as a directory with no files in
// it.
Files FilesIn(const std::string& dir) {
  Files files;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") files[name] = ReadFile(dir + "/" + name);
    }
    closedir(d);
  }
  return files;
}

// What `tnef` unpacks from the stream; empty when it refuses it.
Files TnefUnpacks(const std::string& stream, int* status) {
  TempDir dir("qp-tnef");
  WriteFile(dir.file("in.dat"), stream);
  // The output goes to a directory of its own, so that in.dat is not counted among the unpacked
  // files.
  const std::string out = dir.path() + "/out";
  EXPECT_EQ(0, RunProgram({"/bin/mkdir", out}, "", nullptr));
  *status = RunProgram({"/usr/bin/tnef", "-C", out, "-f", dir.file("in.dat")}, "", nullptr);
  return FilesIn(out);
}

// The report receives what the program prints, and saved, when given, receives the files it wrote.
int YtnefStatus(const std::string& stream, std::string* report, Files* saved = nullptr) {
  TempDir dir("qp-ytnef");
  WriteFile(dir.file("in.dat"), stream);
  const std::string out = dir.path() + "/out";
  EXPECT_EQ(0, RunProgram({"/bin/mkdir", out}, "", nullptr));
  const int status = RunProgram({"/usr/bin/ytnef", "-v", "-f", out, dir.file("in.dat")}, "", report);
  if (saved) *saved = FilesIn(out);
  return status;
}

// The reader's attachments by file name, their bodies decoded.
Files ReaderFiles(const std::string& stream, bool* decoded) {
  TnefReader reader;
  *decoded = reader.Decode(reinterpret_cast<const uint8_t*>(stream.data()), static_cast<int32_t>(stream.size()));
  Files files;
  for (const std::string& part : reader.m_Parts) {
    // The 10 is the length of filename=" with its opening quote, and the name runs to the next
    // quote. Each part must carry such a field, since a missing one is not detected here.
    const size_t at = part.find("filename=\"") + 10;
    const std::string name = part.substr(at, part.find('"', at) - at);
    // The body starts after the first blank line, whose four characters are skipped. Two parts
    // with one name would leave a single entry, the later one.
    files[name] = FromBase64(part.substr(part.find("\r\n\r\n") + 4));
  }
  return files;
}

// The reader decodes the stream into the very files tnef unpacks.
void ExpectFilesTnefUnpacks(const std::string& stream, size_t count) {
  int status = -1;
  const Files peer = TnefUnpacks(stream, &status);
  ASSERT_EQ(0, status);
  bool decoded = false;
  const Files ours = ReaderFiles(stream, &decoded);
  EXPECT_TRUE(decoded);
  // Two empty maps would compare equal, so the expected count is pinned first. The map comparison
  // then covers names and contents. An ASSERT here ends only this helper, not the test that called
  // it.
  ASSERT_EQ(count, peer.size());
  EXPECT_EQ(peer, ours);
}

TEST(TnefPeerTest, ShippedFilesGiveTheAttachmentsTnefUnpacks) {
  const std::string stream = ShippedFile("attachments.dat");
  ASSERT_FALSE(stream.empty());
  ExpectFilesTnefUnpacks(stream, 2);
}

TEST(TnefPeerTest, ShippedFileWithoutSignatureIsRefusedByAll) {
  const std::string stream = ShippedFile("badchecksum.dat");
  // Both status and decoded start at the value that would fail the test, so a pass shows that they
  // were really set.
  int status = 0;
  TnefUnpacks(stream, &status);
  EXPECT_NE(0, status);
  std::string report;
  YtnefStatus(stream, &report);
  EXPECT_NE(std::string::npos, report.find("Not TNEF"));
  bool decoded = true;
  EXPECT_TRUE(ReaderFiles(stream, &decoded).empty());
  EXPECT_FALSE(decoded);
}

std::string WrittenStream() {
  std::string binary;
  // Since 7 is odd, the bytes run through all 256 values, zero included. The length 1001 is a
  // multiple of neither 3 nor 4, so both the base64 text and the property value need padding.
  for (int i = 0; i < 1001; ++i) binary += static_cast<char>(i * 7);
  // Each attachment has a short title and a long name in property 0x3707. The files are expected
  // under the long names, report.txt and data.bin. The subject is present twice, as an attribute
  // and as property 0x0037, with the same text.
  return TnefWriter()
      .Message(kAttSubject, std::string("Quarterly") + '\0')
      .Message(kAttMessageClass, std::string("IPM.Note") + '\0')
      .Date(kAttDateSent, {2024, 1, 2, 9, 30, 5, 2})
      .Message(kAttBody, std::string("Body text") + '\0')
      .Message(kAttMsgProps, PropertyListWriter().Str(0x0037, "Quarterly").Str(0x0C1A, "Ann").Bytes())
      .Attachment("REPORT~1.TXT", "one two three",
                  PropertyListWriter().U32(0x3705, 1).Str(0x3707, "report.txt").Bin(0x3701, "one two three"))
      .Attachment("DATA.BIN", binary, PropertyListWriter().U32(0x3705, 1).Str(0x3707, "data.bin").Bin(0x3701, binary))
      .Bytes();
}

TEST(TnefPeerTest, WrittenStreamsDecodeAsTnefAndYtnefRead) {
  const std::string stream = WrittenStream();
  std::string report;
  Files saved;
  ASSERT_EQ(0, YtnefStatus(stream, &report, &saved)) << report;
  ExpectFilesTnefUnpacks(stream, 2);
  // ytnef saves the same files (it reads their data its own way).
  ASSERT_EQ(2u, saved.size());
  EXPECT_EQ(1u, saved.count("report.txt"));
  EXPECT_EQ(1u, saved.count("data.bin"));
  TnefReader reader;
  ASSERT_TRUE(reader.Decode(reinterpret_cast<const uint8_t*>(stream.data()), static_cast<int32_t>(stream.size())));
  EXPECT_EQ("Quarterly", reader.m_Subject);
  EXPECT_EQ("Body text", reader.m_TextBody);
}

}  // namespace
