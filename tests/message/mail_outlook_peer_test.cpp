// Mails loaded from .msg files that @tutao/oxmsg wrote, against the same
// files converted by msgconvert (loaded as Internet mail) and read by
// @kenjiuno/msgreader.
#include <gtest/gtest.h>

#include "tests/message/outlook_mail.h"
#include "tests/outlook/msg_fixtures.h"

namespace qp::test {
namespace {

class MailOutlookPeerTest : public OutlookMailTest {
 protected:
  ComPtr<IMail> Ours(const std::string& path) {
    auto mail = New<IMail>(CLSID_Mail, IID_IMail);
    EXPECT_EQ(S_OK, mail->LoadOMSGFile(Bstr(path.c_str())));
    return mail;
  }
  ComPtr<IMail> Msgconvert(const TempDir& dir, const std::string& path) {
    const std::string eml = dir.file("converted.eml");
    EXPECT_EQ(0, RunProgram({"msgconvert", "--outfile", eml, path}, "", nullptr));
    auto mail = New<IMail>(CLSID_Mail, IID_IMail);
    EXPECT_EQ(S_OK, mail->LoadFile(Bstr(eml.c_str()), VARIANT_FALSE));
    return mail;
  }
  static std::string FromAddress(IMail* mail) {
    ComPtr<IMailAddress> from;
    EXPECT_EQ(S_OK, mail->get_From(from.put()));
    BSTR address = nullptr;
    from->get_Address(&address);
    return Take(address);
  }
  static std::string AddressesOnly(IMail* mail, HRESULT (STDMETHODCALLTYPE IMail::*getter)(IAddressCollection**)) {
    std::string list = Addresses(mail, getter), out;
    for (size_t at = 0; (at = list.find('<', at)) != std::string::npos; ++at) {
      out += list.substr(at + 1, list.find('>', at) - at - 1) + ",";
    }
    return out;
  }
  // msgconvert writes every body as a part of a multipart, and a part's body
  // keeps the line break before the next boundary line; ours is the
  // property's text.
  static void ExpectSameBody(const std::string& theirs, const std::string& ours) {
    if (theirs != ours) {
      EXPECT_EQ(theirs, ours + "\r\n");
    }
  }
};

TEST_F(MailOutlookPeerTest, AsMsgconvertReadsThem) {
  TempDir dir;
  MakeOxmsgFixtures(dir);
  for (const char* name : {"full.msg", "headers.msg", "plain.msg"}) {
    SCOPED_TRACE(name);
    auto ours = Ours(dir.file(name));
    auto theirs = Msgconvert(dir, dir.file(name));
    EXPECT_EQ(FromAddress(theirs.get()), FromAddress(ours.get()));
    EXPECT_EQ(AddressesOnly(theirs.get(), &IMail::get_ToList), AddressesOnly(ours.get(), &IMail::get_ToList));
    EXPECT_EQ(AddressesOnly(theirs.get(), &IMail::get_CcList), AddressesOnly(ours.get(), &IMail::get_CcList));
    ExpectSameBody(Text(theirs.get(), &IMail::get_TextBody), Text(ours.get(), &IMail::get_TextBody));
    const auto a = Attachments(ours.get());
    const auto b = Attachments(theirs.get());
    ASSERT_EQ(b.size(), a.size());
    for (size_t i = 0; i < a.size(); ++i) EXPECT_TRUE(Content(a[i].get()) == Content(b[i].get())) << i;
    // msgconvert takes the transport headers' subject (we present the
    // message's own subject property and keep the other in
    // X-Original-Subject) and writes a non-ASCII one as raw 8-bit text.
    if (std::string(name) == "plain.msg") {
      EXPECT_EQ(Text(theirs.get(), &IMail::get_Subject), Text(ours.get(), &IMail::get_Subject));
    }
    ExpectSameBody(Text(theirs.get(), &IMail::get_HtmlBody), Text(ours.get(), &IMail::get_HtmlBody));
  }
}

TEST_F(MailOutlookPeerTest, SubjectsAndInlinePartsAsMsgreaderReadsThem) {
  TempDir dir;
  MakeOxmsgFixtures(dir);
  auto ours = Ours(dir.file("headers.msg"));
  EXPECT_EQ(MsgreaderFields(dir.file("headers.msg"))["subject"].at(0), Text(ours.get(), &IMail::get_Subject));
  EXPECT_NE(std::string::npos, HeaderLines(ours.get()).find("X-Original-Subject: Header subject\n"));
  auto full = Ours(dir.file("full.msg"));
  auto peer = MsgreaderFields(dir.file("full.msg"));
  const auto atts = Attachments(full.get());
  ASSERT_EQ(peer["attachment"].size(), atts.size());
  for (size_t i = 0; i < atts.size(); ++i) {
    const std::vector<std::string> p = SplitBar(peer["attachment"][i]);
    BSTR cid = nullptr;
    atts[i]->get_ContentID(&cid);
    const std::string ours_cid = Take(cid);
    EXPECT_EQ(p[1].empty(), ours_cid.empty() || ours_cid == "(null)") << p[0] << " " << ours_cid;
  }
}

// A message shaped by hand with OLE::Storage_Lite: an RTF-only rich body
// and an attached message; in 512- and 4096-byte sectors (the second
// header marked as the version 4 file it is).
TEST_F(MailOutlookPeerTest, HandShapedMessage) {
  for (int block : {512, 4096}) {
    SCOPED_TRACE(block);
    TempDir dir;
    const std::string path = dir.file("shaped.msg");
    ASSERT_EQ(0, RunProgram({"/usr/bin/perl", OutlookScript("shape_msg.pl"), path, std::to_string(block)}, "", nullptr));
    if (block == 4096) {
      std::string bytes = ReadFile(path);
      bytes[26] = 4;   // major version
      bytes[30] = 12;  // sector shift
      WriteFile(path, bytes);
    }
    auto peer = MsgreaderFields(path);
    auto ours = Ours(path);
    EXPECT_EQ(peer["subject"].at(0), Text(ours.get(), &IMail::get_Subject));
    EXPECT_EQ(peer["body"].at(0), Text(ours.get(), &IMail::get_TextBody));
    EXPECT_EQ("Bob<bob@example.com>", Addresses(ours.get(), &IMail::get_ToList));
    // msgconvert hands the RTF on as an application/rtf part; we give the
    // HTML it encapsulates.
    EXPECT_EQ("<html><body>Hello \xE2\x82\xAC<b>bold</b></body></html>", Text(ours.get(), &IMail::get_HtmlBody));
    // msgconvert makes the attached message a message/rfc822 part; we keep
    // it a .msg file of its own, which msgreader reads like any other.
    const auto atts = Attachments(ours.get());
    ASSERT_EQ(1u, atts.size());
    BSTR name = nullptr;
    atts[0]->get_Name(&name);
    EXPECT_EQ("Forwarded note.msg", Take(name));
    const std::vector<std::string> embedded = SplitBar(peer["embedded"].at(0));
    auto nested = FromMsg(Content(atts[0].get()));
    EXPECT_EQ(embedded[1], Text(nested.get(), &IMail::get_Subject));
    EXPECT_EQ(embedded[2], Text(nested.get(), &IMail::get_TextBody));
    WriteFile(dir.file("nested.msg"), Content(atts[0].get()));
    EXPECT_EQ(embedded[1], MsgreaderFields(dir.file("nested.msg"))["subject"].at(0));
  }
}

}  // namespace
}  // namespace qp::test
