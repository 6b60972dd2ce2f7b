// Mails saved as .msg files, read back by our LoadOMSGFile, msgconvert,
// @kenjiuno/msgreader, olefile and olecfinfo; and the failures of saving.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "outlook/msg_lookup.h"
#include "outlook/msg_record.h"
#include "tests/message/outlook_mail.h"
#include "tests/outlook/outlook_peers.h"

namespace qp::test {
namespace {

// Saves mails as .msg files and checks that several readers find in them what the mail holds.
// FromMime builds the original, SaveAsOMSG writes it to a temporary directory, and
// ExpectSameAsOriginal compares the file as seen by LoadOMSGFile, the msgreader script and
// msgconvert. Other tests open the file's record to check headers and flags, or make a save fail
// and look at what is left on disk. The message below has all three recipient kinds, an encoded
// word in its subject, both bodies and two attachments.
const char kMessage[] =
    "From: \"Ann Example\" <ann@example.org>\r\n"
    "To: Bob <bob@example.org>, carl@example.org\r\n"
    "Cc: Dora <dora@example.org>\r\n"
    "Bcc: eve@example.org\r\n"
    "Subject: Quarterly =?UTF-8?B?csOpc3Vtw6k=?=\r\n"
    "Date: Tue, 03 Mar 2020 10:20:30 +0000\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"outer\"\r\n\r\n"
    "--outer\r\nContent-Type: multipart/alternative; boundary=\"alt\"\r\n\r\n"
    "--alt\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nPlain text \xC3\xA9\r\n"
    "--alt\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<p>Html <b>text</b> here</p>\r\n"
    "--alt--\r\n"
    "--outer\r\nContent-Type: application/pdf; name=\"report.pdf\"\r\nContent-Transfer-Encoding: base64\r\n"
    "Content-Disposition: attachment; filename=\"report.pdf\"\r\n\r\nJVBERi0xLjQKAAECAwT/\r\n"
    "--outer\r\nContent-Type: image/png; name=\"pic.png\"\r\nContent-Transfer-Encoding: base64\r\n"
    "Content-ID: <pic@example.org>\r\n\r\niVBORw0KGgoAAAANSUhEUg==\r\n"
    "--outer--\r\n";

class MailOutlookSaveTest : public OutlookMailTest {
 protected:
  ComPtr<IMail> FromMime(const std::string& raw) {
    auto mail = New<IMail>(CLSID_Mail, IID_IMail);
    // The temporary Var lives until the end of the whole statement, so its bytes are valid
    // throughout Load.
    EXPECT_EQ(S_OK, mail->Load(Var::Bytes(raw).v));
    return mail;
  }
  ComPtr<IMail> FromFile(const std::string& path) {
    auto mail = New<IMail>(CLSID_Mail, IID_IMail);
    EXPECT_EQ(S_OK, mail->LoadOMSGFile(Bstr(path.c_str())));
    return mail;
  }
  static std::string Sender(IMail* mail) {
    ComPtr<IMailAddress> from;
    EXPECT_EQ(S_OK, mail->get_From(from.put()));
    BSTR address = nullptr;
    from->get_Address(&address);
    return Take(address);
  }
  // msgreader's "key<TAB>base64" lines, values of one key joined by "\n".
  static std::multimap<std::string, std::string> MsgReader(const std::string& path) {
    std::string out;
    EXPECT_EQ(0, RunProgram({"/usr/bin/node", OutlookScript("read_msg.js"), path}, "", &out));
    std::multimap<std::string, std::string> values;
    std::istringstream lines(out);
    // The read of key stops at the tab, getline takes the tab and the value, and the erase drops
    // the tab. If nothing follows the key, the value is empty and the key is still stored.
    for (std::string key, value; lines >> key;) {
      std::getline(lines, value);
      value.erase(0, value.find_first_not_of('\t'));
      // Equal keys stay in the order they were added, so attachments and recipients can be
      // compared by position later.
      values.emplace(key, FromBase64(value));
    }
    return values;
  }
  static std::string One(const std::multimap<std::string, std::string>& m, const char* key) {
    const auto it = m.find(key);
    return it == m.end() ? "(none)" : it->second;
  }
  // A recipient without a name is written with its address as the name.
  static std::string NamedAddresses(IMail* mail, HRESULT (STDMETHODCALLTYPE IMail::*getter)(IAddressCollection**)) {
    std::string list = Addresses(mail, getter), out;
    for (size_t at = 0; at < list.size();) {
      size_t end = list.find('>', at) + 1;
      std::string one = list.substr(at, end - at);
      if (one[0] == '<') one = one.substr(1, one.size() - 2) + one;
      out += (out.empty() ? "" : ",") + one;
      at = end + 1;
    }
    return out;
  }
  void ExpectSameAsOriginal(IMail* original, const std::string& path);
};

// The file must already be saved at path. Counts are checked with ASSERT because the loops after
// them index both lists; such a failure leaves this function only, and the calling test goes on.
void MailOutlookSaveTest::ExpectSameAsOriginal(IMail* original, const std::string& path) {
  // Here and in the next call only the exit code counts: both programs must be able to walk the
  // container before its contents are compared.
  EXPECT_EQ(0, RunProgram({"olecfinfo", path}, "", nullptr));
  EXPECT_EQ(0, RunProgram({"/usr/bin/python3", std::string(QP_SOURCE_DIR) + "/tests/platform/storage/list_storage.py",
                           path},
                          "", nullptr));
  const std::string subject = Text(original, &IMail::get_Subject);
  const std::string text = Text(original, &IMail::get_TextBody);
  const auto attachments = Attachments(original);
  auto ours = FromFile(path);
  EXPECT_EQ(subject, Text(ours.get(), &IMail::get_Subject));
  EXPECT_EQ(Sender(original), Sender(ours.get()));
  EXPECT_EQ(text, Text(ours.get(), &IMail::get_TextBody));
  // Only the original goes through NamedAddresses, because the saved file already holds an address
  // as the name where there was none.
  for (auto getter : {&IMail::get_ToList, &IMail::get_CcList, &IMail::get_BccList})
    EXPECT_EQ(NamedAddresses(original, getter), Addresses(ours.get(), getter));
  const auto back = Attachments(ours.get());
  ASSERT_EQ(attachments.size(), back.size());
  const auto peer = MsgReader(path);
  EXPECT_EQ(subject, One(peer, "subject"));
  EXPECT_EQ(Sender(original), One(peer, "senderEmail"));
  EXPECT_EQ(text, One(peer, "body"));
  std::vector<std::string> peerAttachments;
  for (auto [it, end] = peer.equal_range("attachment"); it != end; ++it) peerAttachments.push_back(it->second);
  ASSERT_EQ(attachments.size(), peerAttachments.size());
  for (size_t i = 0; i < attachments.size(); ++i) {
    const std::string bytes = Content(attachments[i].get());
    EXPECT_TRUE(bytes == Content(back[i].get())) << i;
    const std::string& line = peerAttachments[i];
    // The bytes are the last field of the line, in base64 of their own. Searching from the right
    // keeps a '|' in an earlier field from cutting the line in the wrong place.
    EXPECT_TRUE(bytes == FromBase64(line.substr(line.rfind('|') + 1))) << i;
  }
  TempDir dir;
  const std::string eml = dir.file("converted.eml");
  ASSERT_EQ(0, RunProgram({"msgconvert", "--outfile", eml, path}, "", nullptr));
  auto converted = New<IMail>(CLSID_Mail, IID_IMail);
  ASSERT_EQ(S_OK, converted->LoadFile(Bstr(eml.c_str()), VARIANT_FALSE));
  EXPECT_EQ(subject, Text(converted.get(), &IMail::get_Subject));
  EXPECT_EQ(Sender(original), Sender(converted.get()));
  // msgconvert adds the RTF body as a part of its own.
  std::vector<std::string> theirs;
  for (const auto& a : Attachments(converted.get())) theirs.push_back(Content(a.get()));
  // The converted mail may hold more parts than the original and in another order, so each
  // attachment is looked for anywhere in the list.
  ASSERT_GE(theirs.size(), attachments.size());
  for (size_t i = 0; i < attachments.size(); ++i)
    EXPECT_NE(std::find(theirs.begin(), theirs.end(), Content(attachments[i].get())), theirs.end()) << i;
}

}  // namespace

TEST_F(MailOutlookSaveTest, ReadersSeeWhatTheMailHolds) {
  TempDir dir;
  auto mail = FromMime(kMessage);
  const std::string path = dir.file("out.msg");
  ASSERT_EQ(S_OK, mail->SaveAsOMSG(Bstr(path.c_str()), VARIANT_FALSE, VARIANT_FALSE));
  ExpectSameAsOriginal(mail.get(), path);
  const auto peer = MsgReader(path);
  std::string recipients;
  // The joined text fixes the order and kind of the recipients as well as their names; carl and
  // eve show their address in both fields.
  for (auto [it, end] = peer.equal_range("recipient"); it != end; ++it) recipients += it->second + ";";
  EXPECT_EQ("to|Bob|bob@example.org;to|carl@example.org|carl@example.org;cc|Dora|dora@example.org;"
            "bcc|eve@example.org|eve@example.org;",
            recipients);
  // Sent as received: the header block ends with exactly one empty line.
  const std::string file = ReadFile(path);
  outlook::MsgRecord record;
  ASSERT_TRUE(outlook::ReadMsg(record, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(file.data()), file.size())));
  const std::string& headers = record.m_TransportHeaders;
  EXPECT_EQ(0u, headers.find("From: \"Ann Example\""));
  // The first empty line must also be the last four characters. With a second one the block would
  // end in three line breaks, and find would stop at size - 6.
  EXPECT_EQ(headers.size() - 4, headers.find("\r\n\r\n"));
  // The HTML body comes back from the encapsulating RTF.
  auto ours = FromFile(path);
  // The way through RTF adds line breaks around the tags, so the expected HTML is not the
  // message's own string.
  EXPECT_NE(std::string::npos, Text(ours.get(), &IMail::get_HtmlBody).find("<p>\r\nHtml <b>\r\ntext</b>\r\n here</p>"));
}

TEST_F(MailOutlookSaveTest, PythonTestMessagesSurvive) {
  TempDir dir;
  for (const char* name : {"msg_01.txt", "msg_02.txt", "msg_07.txt", "msg_16.txt", "msg_35.txt", "msg_45.txt"}) {
    SCOPED_TRACE(name);
    auto mail = FromMime(ReadFile(std::string("/usr/lib/python3.11/test/test_email/data/") + name));
    const std::string path = dir.file(std::string(name) + ".msg");
    // Saved as unsent, these files carry no header block, so the readers must get subject, sender
    // and recipients from the other properties.
    ASSERT_EQ(S_OK, mail->SaveAsOMSG(Bstr(path.c_str()), VARIANT_TRUE, VARIANT_TRUE));
    ExpectSameAsOriginal(mail.get(), path);
  }
}

TEST_F(MailOutlookSaveTest, UnsentDecidesHeadersAndFlags) {
  struct Case {
    VARIANT_BOOL unsent;
    bool headers;
    uint32_t flags;  // read (0x1), unsent (0x8), has attachments (0x10)
  };
  // The flags add up: 0x11 is read plus attachments, 0x18 is unsent plus attachments. The last row
  // shows that only VARIANT_TRUE, which is -1, means unsent; a plain 1 is handled like 0.
  const Case cases[] = {{0, true, 0x11}, {VARIANT_TRUE, false, 0x18}, {1, false, 0x11}};
  TempDir dir;
  auto mail = FromMime(kMessage);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unsent);
    // Each case gets a name of its own, such as unsent-1.msg, because these saves don't allow
    // overwriting.
    const std::string path = dir.file("unsent" + std::to_string(c.unsent) + ".msg");
    ASSERT_EQ(S_OK, mail->SaveAsOMSG(Bstr(path.c_str()), VARIANT_FALSE, c.unsent));
    const std::string file = ReadFile(path);
    outlook::MsgRecord record;
    ASSERT_TRUE(outlook::ReadMsg(record, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(file.data()), file.size())));
    EXPECT_EQ(c.headers, !record.m_TransportHeaders.empty());
    EXPECT_EQ(c.flags, outlook::GetMsgPropertyInt(record.m_Root->m_Properties, 0x0E07));
  }
}

TEST_F(MailOutlookSaveTest, FailuresAreReportedAndLeaveFilesAlone) {
  TempDir dir;
  auto mail = FromMime(kMessage);
  EXPECT_EQ(E_INVALIDARG, mail->SaveAsOMSG(nullptr, VARIANT_TRUE, VARIANT_FALSE));
  const std::string path = dir.file("exists.msg");
  WriteFile(path, "old");
  // A 1 is not VARIANT_TRUE and gives no leave to overwrite, just as 0 doesn't. Win32 error 80 is
  // ERROR_FILE_EXISTS.
  for (VARIANT_BOOL overwrite : {VARIANT_BOOL(0), VARIANT_BOOL(1)}) {
    EXPECT_EQ(HRESULT_FROM_WIN32(80), mail->SaveAsOMSG(Bstr(path.c_str()), overwrite, VARIANT_FALSE));
    EXPECT_EQ("old", ReadFile(path));
  }
  const std::string missing = dir.file("no/such/dir.msg");
  EXPECT_TRUE(FAILED(mail->SaveAsOMSG(Bstr(missing.c_str()), VARIANT_TRUE, VARIANT_FALSE)));
  struct stat st;
  // A failed save must not leave a file behind at the target path.
  EXPECT_NE(0, ::stat(missing.c_str(), &st));
  // The same path that was refused twice is now replaced, so the earlier failures were down to the
  // flag and not to the file.
  ASSERT_EQ(S_OK, mail->SaveAsOMSG(Bstr(path.c_str()), VARIANT_TRUE, VARIANT_FALSE));
  // These four bytes open each OLE compound file, so the old text is gone.
  EXPECT_EQ(std::string("\xD0\xCF\x11\xE0", 4), ReadFile(path).substr(0, 4));
}

}  // namespace qp::test
