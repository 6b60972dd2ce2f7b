// The body level against python3's email package over a corpus that
// tests/message/mime_corpus.py builds (every structure, transfer encoding
// and charset combination, Debian's python test-suite messages, a
// uuencoded message): the leaf parts and the SHA-256 of each decoded part
// agree. A leaf is either a body (compared as UTF-8 text) or an attachment
// (compared as its decoded bytes).
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/message/message_fixture.h"

namespace qp::test {
namespace {

// Runs the corpus script, parses its output into messages with their expected leaves, loads each
// message through IMail and pairs the two sets of digests. Order plays no part in the pairing, but
// each leaf of ours can serve only one of python's, and none may be left over on either side.
// Messages listed in Differences must disagree, so an entry that no longer applies fails the test
// too.
class MimePythonTest : public MessageTest {};

// Reads two digits per byte, so "4869" gives "Hi". A single digit left at the end is dropped, and
// a pair such as "zz" makes std::stoi throw.
std::string Unhex(const std::string& hex) {
  std::string out;
  out.reserve(hex.size() / 2);
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

std::string Sha256(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    // The high half comes first: byte 0xA7 becomes "a7". The digits are lower case because digests
    // are compared as plain strings.
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

// Both bytes and text hold hex digests, not content: the first for the leaf as an attachment, the
// second for it as a body. The type only serves the failure message.
struct Leaf {
  std::string type, bytes, text;
};
struct Message {
  std::string origin, raw;
  std::vector<Leaf> leaves;
};

std::vector<Message> Corpus() {
  std::string out;
  const std::string script = std::string(QP_SOURCE_DIR) + "/tests/message/mime_corpus.py";
  // A failing script does not stop here; the size check on the corpus in the test ends the run.
  EXPECT_EQ(RunProgram({"/usr/bin/python3", script}, "", &out), 0);
  std::vector<Message> messages;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string kind, a, b, c;
    // Fields are split at white space, so an empty one would let those behind it move up. A
    // MESSAGE line has two fields and leaves c empty.
    fields >> kind >> a >> b >> c;
    if (kind == "MESSAGE") messages.push_back({Unhex(a), Unhex(b), {}});
    // A leaf belongs to the last message read; one in front of the first message is dropped.
    if (kind == "LEAF" && !messages.empty()) messages.back().leaves.push_back({Unhex(a), b, c});
  }
  return messages;
}

// Our leaves: the bodies the message had and every attachment.
std::vector<std::pair<bool, std::string>> OurLeaves(IMail* mail) {
  std::vector<std::pair<bool, std::string>> ours;  // (is body, sha256)
  LONG format = 0;
  mail->get_OriginalBodyFormat(&format);
  BSTR text = nullptr;
  // Bit 1 stands for a plain text body and bit 2 for an HTML body, so 3 means both. The component
  // makes a missing body from the other one, and reading it without this test would add a leaf the
  // message never had.
  if (format & 1) {
    mail->get_TextBody(&text);
    ours.emplace_back(true, Sha256(Take(text)));
  }
  if (format & 2) {
    mail->get_HtmlBody(&text);
    ours.emplace_back(true, Sha256(Take(text)));
  }
  ComPtr<IAttachmentCollection> list;
  mail->get_AttachmentList(list.put());
  LONG count = 0;
  list->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IAttachment> a;
    list->get_Item(i, a.put());
    Var content;
    a->get_Content(&content.v);
    // Empty content is hashed as an empty string instead of being skipped, so an empty part still
    // counts as a leaf.
    const std::string bytes = content.v.vt == VT_EMPTY ? std::string() : BytesOf(content.v);
    ours.emplace_back(false, Sha256(bytes));
  }
  return ours;
}

// Where the component reads a message differently on purpose.
const std::map<std::string, std::string>& Differences() {
  // The keys must equal a message's origin exactly. The texts are for the reader; the test looks
  // only at whether a key exists.
  static const std::map<std::string, std::string> kDifferences = {
      {"msg_14.txt",
       "\"Content-Type: text; charset=...\" is not \"text\" as a whole value nor text/plain, so the part is an attachment, not the body"},
      {"msg_15.txt",
       "a multipart python cannot cut (no usable boundary line) is one text part here"},
      {"msg_17.txt",
       "a multipart python cannot cut (no usable boundary line) is one text part here"},
      {"msg_25.txt",
       "a multipart python cannot cut (no usable boundary line) is one text part here"},
      {"msg_31.txt",
       "a multipart python cannot cut (no usable boundary line) is one text part here"},
      {"msg_39.txt",
       "a multipart python cannot cut (no usable boundary line) is one text part here"},
      {"msg_41.txt",
       "a multipart python cannot cut (no usable boundary line) is one text part here"},
      {"msg_19.txt",
       "without a blank line the header runs to the first blank line, not to the first line that is no field"},
      {"msg_35.txt",
       "without a blank line the header runs to the first blank line, not to the first line that is no field"},
      {"msg_30.txt",
       "parts of a multipart/digest without Content-Type are text here, not message/rfc822"},
      {"msg_33.txt",
       "an RFC 2231 boundary*= parameter is not read: the message is one part"},
      {"msg_37.txt",
       "a boundary line right after another makes an empty part of its own; python skips them"},
      {"msg_38.txt",
       "boundary lines of an outer multipart inside a part's text end that part"},
  };
  return kDifferences;
}

TEST_F(MimePythonTest, LeafPartsAndDigestsAgree) {
  const std::vector<Message> corpus = Corpus();
  ASSERT_GE(corpus.size(), 150u);
  int compared = 0;
  for (const Message& m : corpus) {
    auto mail = New<IMail>(CLSID_Mail, IID_IMail);
    Var raw = Var::Bytes(m.raw);
    ASSERT_EQ(mail->Load(raw.v), S_OK);
    auto ours = OurLeaves(mail.get());
    // Marks leaves already paired, so two identical leaves in python's list need two of ours.
    std::vector<bool> used(ours.size(), false);
    std::string missing;
    for (const Leaf& leaf : m.leaves) {
      bool found = false;
      for (size_t i = 0; i < ours.size() && !found; ++i) {
        if (used[i]) continue;
        // A body of ours is held against the text digest, an attachment against the byte digest.
        // The digest "*" accepts the first unused attachment whatever its bytes, but never a body.
        const std::string& wanted = ours[i].first ? leaf.text : leaf.bytes;
        if (ours[i].second == wanted || (wanted == "*" && !ours[i].first)) used[i] = found = true;
      }
      if (!found) missing += " " + leaf.type;
    }
    size_t extra = 0;
    for (bool u : used) extra += u ? 0 : 1;
    const bool agrees = missing.empty() && extra == 0;
    // Listed messages leave the loop here and do not count as compared.
    if (Differences().count(m.origin)) {
      EXPECT_FALSE(agrees) << m.origin << " is listed as a difference but agrees";
      continue;
    }
    ++compared;
    EXPECT_TRUE(agrees) << m.origin << ": python's leaves not found:" << missing << "; " << extra
                        << " of ours not in python's";
  }
  // Keeps the test from passing when most of the corpus has moved into the list of differences.
  EXPECT_GE(compared, 150);
}

}  // namespace
}  // namespace qp::test
