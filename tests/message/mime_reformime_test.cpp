// Attachment offsets against maildrop's reformime: for every attachment of
// the generated corpus (tests/message/mime_corpus.py), StartIndex is the
// boundary line in front of a part that reformime finds, the part's header
// begins right behind that line, and its bytes end with the line break
// before the next boundary line, where reformime ends the part.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/message/message_fixture.h"

namespace qp::test {
namespace {

class MimeReformimeTest : public MessageTest {};

std::string Unhex(const std::string& hex) {
  std::string out;
  out.reserve(hex.size() / 2);
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// (starting-pos, ending-pos) of every section that reformime lists.
std::vector<std::pair<long, long>> Sections(const std::string& raw) {
  std::string out;
  EXPECT_EQ(RunProgram({"/usr/bin/reformime", "-i"}, raw, &out), 0);
  std::vector<std::pair<long, long>> sections;
  std::istringstream lines(out);
  long start = -1;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("starting-pos: ", 0) == 0) start = std::stol(line.substr(14));
    if (line.rfind("ending-pos: ", 0) == 0) sections.emplace_back(start, std::stol(line.substr(12)));
  }
  return sections;
}

TEST_F(MimeReformimeTest, AttachmentOffsetsAgree) {
  if (access("/usr/bin/reformime", X_OK) != 0) GTEST_SKIP() << "reformime (package maildrop) is not installed";
  std::string corpus;
  const std::string script = std::string(QP_SOURCE_DIR) + "/tests/message/mime_corpus.py";
  ASSERT_EQ(RunProgram({"/usr/bin/python3", script}, "", &corpus), 0);
  std::istringstream lines(corpus);
  int checked = 0;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string kind, origin, hex;
    fields >> kind >> origin >> hex;
    if (kind != "MESSAGE" || Unhex(origin).rfind("generated", 0) != 0) continue;
    const std::string raw = Unhex(hex);
    const auto sections = Sections(raw);
    auto mail = New<IMail>(CLSID_Mail, IID_IMail);
    Var bytes = Var::Bytes(raw);
    ASSERT_EQ(mail->Load(bytes.v), S_OK);
    ComPtr<IAttachmentCollection> list;
    mail->get_AttachmentList(list.put());
    LONG count = 0;
    list->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IAttachment> a;
      list->get_Item(i, a.put());
      LONG start = 0;
      LONG length = 0;
      a->get_StartIndex(&start);
      a->get_EncodedContentLen(&length);
      const size_t lf = raw.find('\n', static_cast<size_t>(start));
      ASSERT_NE(lf, std::string::npos);
      const long headerStart = static_cast<long>(lf) + 1;
      long end = start + length;
      if (end > 0 && raw[end - 1] == '\n') --end;
      if (end > 0 && raw[end - 1] == '\r') --end;
      bool found = false;
      for (const auto& [from, to] : sections) found = found || (from == headerStart && to == end);
      EXPECT_TRUE(found) << Unhex(origin) << " attachment " << i << " at " << start;
      ++checked;
    }
  }
  EXPECT_GE(checked, 50);
}

}  // namespace
}  // namespace qp::test
