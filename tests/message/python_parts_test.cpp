// Attachments of real multipart messages: python3's email package builds
// them (text, HTML, images, RFC 2231 and RFC 2047 names in several
// charsets, base64, quoted-printable, uuencode) and decodes every part;
// each part, cut out as the MIME parser cuts it, must read the same.
#include <gtest/gtest.h>
#include <strings.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/message/message_fixture.h"

namespace qp::test {
namespace {

// Runs a Python script that prints whole messages together with Python's own decoding of each
// part, and holds attachment objects to those values. BuildWithPython parses the printed lines
// into PyMessage records, BoundaryLines finds where each part starts, and the test cuts out the
// bytes between two neighbouring boundary lines, hands them to Init and compares the properties.
class PythonPartsTest : public MessageTest {};

// BuildWithPython fills this by position, so the member order has to match the order of the fields
// on a PART line.
struct PyPart {
  bool named = false;
  std::string name, type, cid, charset, headerNames, content;
};
struct PyMessage {
  std::string raw, boundary;
  std::vector<PyPart> parts;
};

// Fields are split at blanks and so can't be empty on the line; "=" and "-" stand in for an empty
// value. Otherwise two digits make a byte: "4869" gives "Hi", and an odd last digit is dropped.
std::string Unhex(const std::string& hex) {
  if (hex == "=" || hex == "-") return {};
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

std::vector<PyMessage> BuildWithPython() {
  std::string out;
  const std::string script = std::string(QP_SOURCE_DIR) + "/tests/message/make_parts.py";
  EXPECT_EQ(RunProgram({"/usr/bin/python3", script}, "", &out), 0);
  std::vector<PyMessage> messages;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string kind;
    fields >> kind;
    if (kind == "MESSAGE") {
      std::string raw, boundary;
      fields >> raw >> boundary;
      // A PART line that follows belongs to this message, the newest in the vector.
      messages.push_back({Unhex(raw), Unhex(boundary), {}});
    } else if (kind == "PART" && !messages.empty()) {
      std::string f[6];
      // For the name, "-" means the part has none, while "=" means a name that is empty; both
      // decode to "", so named keeps them apart.
      for (std::string& x : f) fields >> x;
      messages.back().parts.push_back(
          {f[0] != "-", Unhex(f[0]), Unhex(f[1]), Unhex(f[2]), Unhex(f[3]), Unhex(f[4]), Unhex(f[5])});
    }
  }
  return messages;
}

// Offsets of the boundary lines ("--boundary" at a line start), the closing one last.
std::vector<size_t> BoundaryLines(const std::string& raw, const std::string& boundary) {
  std::vector<size_t> at;
  const std::string mark = "\r\n--" + boundary;
  // The match starts at the CRLF, and p + 2 steps over it to the first hyphen: in "x\r\n--b" the
  // match is at 1 and the stored offset is 3. The closing line matches too, as it starts with the
  // same characters.
  for (size_t p = raw.find(mark); p != std::string::npos; p = raw.find(mark, p + 1)) at.push_back(p + 2);
  return at;
}

std::string Text(IAttachment* a, HRESULT (STDMETHODCALLTYPE IAttachment::*get)(BSTR*)) {
  BSTR text = nullptr;
  EXPECT_EQ((a->*get)(&text), S_OK);
  return Take(text);
}

std::string HeaderNames(IAttachment* a) {
  ComPtr<IHeaderCollection> headers;
  a->get_Headers(headers.put());
  LONG n = 0;
  headers->get_Count(&n);
  std::string out;
  for (LONG i = 0; i < n; ++i) {
    ComPtr<IHeaderItem> item;
    headers->Item(i, item.put());
    BSTR key = nullptr;
    item->get_HeaderKey(&key);
    out += (i ? "|" : "") + Take(key);
  }
  return out;
}

TEST_F(PythonPartsTest, AttachmentsReadWhatPythonDecodes) {
  const std::vector<PyMessage> messages = BuildWithPython();
  ASSERT_EQ(messages.size(), 3u);
  int checked = 0;
  for (const PyMessage& m : messages) {
    const std::vector<size_t> lines = BoundaryLines(m.raw, m.boundary);
    // n parts need n + 1 boundary lines. The loop reads lines[i + 1], so a wrong count has to stop
    // the test here.
    ASSERT_EQ(lines.size(), m.parts.size() + 1) << m.boundary;
    for (size_t i = 0; i < m.parts.size(); ++i) {
      const PyPart& py = m.parts[i];
      const std::string range = m.raw.substr(lines[i], lines[i + 1] - lines[i]);
      auto a = New<IAttachment>(CLSID_Attachment, IID_IAttachment);
      ASSERT_EQ(a->Init(Var::Bytes(range).v, 1252, static_cast<LONG>(lines[i]), static_cast<LONG>(i)), S_OK);
      const std::string what = "part " + std::to_string(i) + " of " + m.boundary;
      // The generated name counts from 1 by position in the message, named parts included: an
      // unnamed part at i = 1 is "ATTACH002.txt".
      const std::string expectedName = py.named ? py.name : "ATTACH00" + std::to_string(i + 1) + ".txt";
      EXPECT_EQ(Text(a.get(), &IAttachment::get_Name), expectedName) << what;
      EXPECT_EQ(GetTextByName(a.get(), "Name"), expectedName) << what << " (by name)";
      EXPECT_EQ(Text(a.get(), &IAttachment::get_ContentType), py.type) << what;
      EXPECT_EQ(GetTextByName(a.get(), "ContentType"), py.type) << what << " (by name)";
      EXPECT_EQ(Text(a.get(), &IAttachment::get_ContentID), py.cid) << what;
      // Charset names don't depend on case, so the spelling may differ from Python's.
      EXPECT_EQ(strcasecmp(Text(a.get(), &IAttachment::get_Charset).c_str(), py.charset.c_str()), 0) << what;
      EXPECT_EQ(HeaderNames(a.get()), py.headerNames) << what;
      Var content;
      EXPECT_EQ(a->get_Content(&content.v), S_OK);
      EXPECT_EQ(BytesOf(content.v), py.content) << what;
      Var byName;
      EXPECT_EQ(CallByName(a.get(), "Content", DISPATCH_PROPERTYGET, {}, &byName), S_OK);
      EXPECT_EQ(BytesOf(byName.v), py.content) << what << " (by name)";
      LONG start = -1;
      a->get_StartIndex(&start);
      // StartIndex gives back the offset passed to Init, which is relative to the whole message,
      // not to the range.
      EXPECT_EQ(start, static_cast<LONG>(lines[i]));
      ++checked;
    }
  }
  // Guards against a script that prints fewer parts and would leave the loops above with less to
  // check.
  EXPECT_EQ(checked, 17);
}

}  // namespace
}  // namespace qp::test
