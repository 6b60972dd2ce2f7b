// Message composition: Update, UpdateHeader, RemoveAttachment and SaveAs
// through the registered module, the composed text read back by the Mail
// itself and by python3's email package (tests/message/compose_check.py).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "message/mime_build.h"
#include "tests/message/message_fixture.h"

namespace qp::test {
namespace {

using Values = std::map<std::string, std::vector<std::string>>;

// Undoes the hex form that keeps blanks and line ends out of the lines read by Python. "4869"
// gives "Hi"; a lone "=" is an empty value, which would otherwise leave nothing for the stream to
// read as the second word.
std::string Unhex(const std::string& hex) {
  if (hex == "=") return {};
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// Reads a composed message in two ways, through the Mail itself and through python, so that a
// mistake which the Mail writes and reads back alike still shows. GoogleTest makes a new object
// for each test, so each test has its own dir_.
class ComposeTest : public MessageTest {
 protected:
  ComPtr<IMail> Loaded(const std::string& raw) {
    auto mail = New<IMail>(CLSID_Mail, IID_IMail);
    Var bytes = Var::Bytes(raw);
    EXPECT_EQ(mail->Load(bytes.v), S_OK);
    return mail;
  }
  static std::string Content(IMail* mail) {
    Var content;
    EXPECT_EQ(mail->get_Content(&content.v), S_OK);
    // A mail without content gives an empty variant, which is turned into "" here so that it
    // compares like other text.
    return content.v.vt == VT_EMPTY ? std::string() : BytesOf(content.v);
  }
  // What python reads from the bytes; a failed run fails the test.
  Values Python(const std::string& raw) {
    // The file lies in dir_, so a test that checks the exact listing of that folder must not call
    // this.
    const std::string file = dir_.file("python.eml");
    WriteFile(file, raw);
    std::string out;
    const std::string script = std::string(QP_SOURCE_DIR) + "/tests/message/compose_check.py";
    EXPECT_EQ(RunProgram({"/usr/bin/python3", script, file}, "", &out), 0) << out;
    Values values;
    std::istringstream lines(out);
    // A key that comes more than once gathers its values in order, which is how "part" holds one
    // entry per attachment.
    for (std::string key, hex; lines >> key >> hex;) values[key].push_back(Unhex(hex));
    return values;
  }
  // "(none)" tells a key that the script did not print from one with an empty value, such as the
  // emptied Cc. The lookup adds a missing key, so the map cannot be const.
  static std::string One(Values& values, const char* key) {
    return values[key].empty() ? "(none)" : values[key].front();
  }
  static std::string Text(IMail* mail, HRESULT (STDMETHODCALLTYPE IMail::*get)(BSTR*)) {
    BSTR text = nullptr;
    EXPECT_EQ((mail->*get)(&text), S_OK);
    return Take(text);
  }

 public:
  // Public because the change functions of the cases call it through a ComposeTest pointer, which
  // protected access would not allow.
  ComPtr<IMailAddress> Address(const char* name, const char* address) {
    auto a = New<IMailAddress>(CLSID_MailAddress, IID_IMailAddress);
    a->put_Name(Bstr(name));
    a->put_Address(Bstr(address));
    return a;
  }

 protected:
  // Gives the list as it is at the time of the call. After RemoveAttachment, which reloads the
  // message, it has to be fetched again.
  static std::vector<ComPtr<IAttachment>> Attachments(IMail* mail) {
    ComPtr<IAttachmentCollection> list;
    EXPECT_EQ(mail->get_AttachmentList(list.put()), S_OK);
    LONG count = 0;
    list->get_Count(&count);
    std::vector<ComPtr<IAttachment>> out(static_cast<size_t>(count));
    for (LONG i = 0; i < count; ++i) list->get_Item(i, out[static_cast<size_t>(i)].put());
    return out;
  }
  static std::string AttachmentText(IAttachment* a) {
    Var content;
    a->get_Content(&content.v);
    BSTR name = nullptr;
    a->get_Name(&name);
    return Take(name) + "=" + (content.v.vt == VT_EMPTY ? std::string() : BytesOf(content.v));
  }
  // Changes just the list; the message text follows when Update or UpdateHeader runs.
  static void AddHeader(IHeaderCollection* headers, const char* key, const char* value) {
    auto item = New<IHeaderItem>(CLSID_HeaderItem, IID_IHeaderItem);
    item->put_HeaderKey(Bstr(key));
    item->put_HeaderValue(Bstr(value));
    headers->Add(item.get());
  }

  TempDir dir_;
};

// A message with both bodies, an inline picture and two files, one empty.
const char kFull[] =
    "Received: from a by b; Tue, 1 Jan 2030 10:00:00 +0000\r\n"
    "Message-ID: <m1@example.com>\r\n"
    "X-Folded: one\r\n two\r\n"
    "From: =?utf-8?B?SsO2cmc=?= <joerg@example.de>\r\n"
    "To: Ann <ann@example.org>, bob@example.org\r\n"
    "Cc: Carl <carl@example.org>\r\n"
    "Subject: =?utf-8?B?R3LDvMOfZSBhdXMgS8O2bG4g4oKs?=\r\n"
    "Date: Tue, 1 Jan 2030 10:00:00 +0000\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"out\"\r\n"
    "\r\n"
    "--out\r\n"
    "Content-Type: multipart/related; boundary=\"rel\"\r\n"
    "\r\n"
    "--rel\r\n"
    "Content-Type: multipart/alternative; boundary=\"alt\"\r\n"
    "\r\n"
    "--alt\r\n"
    "Content-Type: text/plain; charset=utf-8\r\n"
    "Content-Transfer-Encoding: 8bit\r\n"
    "\r\n"
    "Hallo W\xC3\xB6rld\r\n"
    "--alt\r\n"
    "Content-Type: text/html; charset=utf-8\r\n"
    "\r\n"
    "<p>Hallo <img src=\"cid:pic\"></p>\r\n"
    "--alt--\r\n"
    "--rel\r\n"
    "Content-Type: image/gif; name=\"dot.gif\"\r\n"
    "Content-ID: <pic>\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "\r\n"
    "R0lGODlhAQABAAAAACw=\r\n"
    "--rel--\r\n"
    "--out\r\n"
    "Content-Type: application/octet-stream; name=\"data.bin\"\r\n"
    "Content-Disposition: attachment; filename=\"data.bin\"\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "\r\n"
    "AAECAwQ=\r\n"
    "--out\r\n"
    "Content-Type: text/plain; name=\"empty.txt\"\r\n"
    "Content-Disposition: attachment; filename=\"empty.txt\"\r\n"
    "\r\n"
    "--out\r\n"
    "Content-Type: text/plain; name=\"notes.txt\"\r\n"
    "Content-Disposition: attachment; filename=\"notes.txt\"\r\n"
    "\r\n"
    "remove me\r\n"
    "--out--\r\n";

// Puts several changes a host can make into one message, then compares python's reading with the
// bodies read before Update. RemoveAttachment comes first because it reloads the message, and the
// objects edited afterwards have to belong to the reloaded one.
TEST_F(ComposeTest, ChangedMessageRebuiltByUpdateReadsTheSameInPython) {
  auto mail = Loaded(kFull);
  // An attachment removed (which reloads the message), another given new
  // content by the host.
  auto parts = Attachments(mail.get());
  // dot.gif, data.bin, empty.txt and notes.txt, in the order of the text; index 3 below is
  // notes.txt.
  ASSERT_EQ(parts.size(), 4u);
  ASSERT_EQ(mail->RemoveAttachment(parts[3].get()), S_OK);
  parts = Attachments(mail.get());
  ASSERT_EQ(parts.size(), 3u);
  // The literal is split after \xA4 because a hex escape would take the "b" that follows as
  // another digit. Code page 65001 makes Init read the bare bytes of the name as UTF-8.
  Var added = Var::Bytes("Content-Type: text/csv; name=\"t\xC3\xA4" "ble.csv\"\r\n\r\na,b\r\n1,2\r\n");
  ASSERT_EQ(parts[1]->Init(added.v, 65001, 1, 1), S_OK);
  // Addresses changed, one recipient added and one removed.
  ComPtr<IMailAddress> from;
  mail->get_From(from.put());
  // The comma must not split the name into two addresses when the field is read back.
  from->put_Name(Bstr("J\xC3\xB6rg M\xC3\xBCller, Esq."));
  ComPtr<IAddressCollection> to;
  mail->get_ToList(to.put());
  to->Add(Address("\xC3\x89mile \"Q\"", "emile@example.fr").get());
  ComPtr<IAddressCollection> cc;
  mail->get_CcList(cc.put());
  // Empties the Cc list. The field then has to vanish, and it is missing from the names expected
  // below.
  cc->RemoveAt(0);
  ComPtr<IAddressCollection> bcc;
  mail->get_BccList(bcc.put());
  bcc->Add(Address("", "hidden@example.net").get());
  // Read now, as Update replaces the text they come from.
  const std::string text = Text(mail.get(), &IMail::get_TextBody);
  const std::string html = Text(mail.get(), &IMail::get_HtmlBody);

  ASSERT_EQ(mail->Update(), S_OK);
  const std::string composed = Content(mail.get());
  Values py = Python(composed);
  EXPECT_EQ(One(py, "defects"), "");
  EXPECT_EQ(One(py, "subject"), "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln \xE2\x82\xAC");
  EXPECT_EQ(One(py, "from"), "joerg@example.de");
  EXPECT_EQ(One(py, "from-name"), "J\xC3\xB6rg M\xC3\xBCller, Esq.");
  EXPECT_EQ(One(py, "to"), "ann@example.org\nbob@example.org\nemile@example.fr");
  EXPECT_EQ(One(py, "cc"), "");
  EXPECT_EQ(One(py, "bcc"), "hidden@example.net");
  // Fields that Update does not compose itself keep their order at the front, followed by the ones
  // it writes.
  EXPECT_EQ(One(py, "names"),
            "Received\nMessage-ID\nX-Folded\nReply-To\nFrom\nTo\nBcc\nSubject\nDate\nMIME-Version\nContent-Type");
  // The picture has a Content-ID and stays in multipart/related with the bodies; the parts without
  // one sit in the outer multipart/mixed.
  EXPECT_EQ(One(py, "structure"),
            "multipart/mixed multipart/related multipart/alternative text/plain text/html image/gif "
            "text/csv text/plain");
  EXPECT_EQ(One(py, "text"), text);
  EXPECT_EQ(One(py, "html"), html);
  // The sizes are of decoded content: 20 base64 characters with one "=" make 14 bytes, and "a,b",
  // a line end and "1,2" make 8, the last line end being part of the boundary.
  const std::vector<std::string> expectedParts = {
      "image/gif|inline|dot.gif|<pic>|14|",
      "text/csv|attachment|t\xC3\xA4" "ble.csv||8|",
      "text/plain|attachment|empty.txt||0|",
  };
  ASSERT_EQ(py["part"].size(), expectedParts.size());
  for (size_t i = 0; i < expectedParts.size(); ++i) {
    // An entry may go on after the last "|", so just its start is compared.
    EXPECT_EQ(py["part"][i].substr(0, expectedParts[i].size()), expectedParts[i]);
  }
  // The Mail reads its own text back the same way.
  EXPECT_EQ(Text(mail.get(), &IMail::get_Subject), One(py, "subject"));
  EXPECT_EQ(Text(mail.get(), &IMail::get_TextBody), text);
  parts = Attachments(mail.get());
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(AttachmentText(parts[1].get()), "t\xC3\xA4" "ble.csv=a,b\r\n1,2");
  EXPECT_EQ(AttachmentText(parts[2].get()), "empty.txt=") << "a 0-byte file stays 0 bytes";
  // Every Update makes new boundaries.
  ASSERT_EQ(mail->Update(), S_OK);
  EXPECT_NE(Content(mail.get()), composed);
}

// One message, an optional change and what the text must and must not hold afterwards. Many
// fragments include line ends, because a row is often about where a field starts. Keys missing
// from python are not checked, apart from "defects", which has to be empty for each row.
struct ComposeCase {
  const char* name;
  const char* raw;
  std::function<void(ComposeTest*, IMail*)> change;  // may be empty
  std::vector<std::string> present;  // in the composed text
  std::vector<std::string> absent;
  std::map<std::string, std::string> python = {};  // what python reads
};

TEST_F(ComposeTest, UpdateEdgeCases) {
  // Makes a change function. The inner lambda copies the two pointers, which is enough as long as
  // literals are passed.
  const auto header = [](const char* key, const char* value) {
    return [=](ComposeTest*, IMail* mail) {
      ComPtr<IHeaderCollection> headers;
      mail->get_Headers(headers.put());
      AddHeader(headers.get(), key, value);
    };
  };
  // In the row without a body, DQo= is CR LF in base64. In the plain-text row the HTML gets a br
  // tag after each line end, so two lines give two of them. Line breaks inside a header value turn
  // into CR LF and a blank, which makes the rest a continuation and not a field of its own;
  // trailing ones are dropped. A display name that equals its address apart from case is left out.
  const ComposeCase cases[] = {
      {"plain text only: HTML made from it, escaped, <br> after each line end",
       "From: a@b.c\r\nSubject: s\r\n\r\na <b> & c\r\nline 2\r\n", nullptr,
       {"multipart/alternative;\r\n\tboundary=\"", "Content-Type: text/plain; charset=\"utf-8\"\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\n"},
       {"multipart/mixed", "multipart/related"},
       {{"text", "a <b> & c\r\nline 2\r\n"}, {"html", "a &lt;b&gt; & c\r\n<br>line 2\r\n<br>"},
        {"structure", "multipart/alternative text/plain text/html"}}},
      {"neither body: HTML of CR LF, text CR LF", "From: a@b.c\r\nSubject: s\r\n\r\n", nullptr,
       {"charset=\"utf-8\"\r\nContent-Transfer-Encoding: base64\r\n\r\nDQo=\r\n--"}, {}},
      {"fields kept in order ahead of Reply-To; old Content-Type, MIME-Version, Date replaced",
       "Received: r1\r\nX-A: 1\r\nReceived: r2\r\nMessage-ID: <id@x>\r\nContent-Type: text/plain\r\n"
       "MIME-Version: 1.0\r\nDate: Tue, 1 Jan 2030 10:00:00 +0000\r\nFrom: a@b.c\r\n\r\nx\r\n",
       nullptr, {"Received: r1\r\nX-A: 1\r\nReceived: r2\r\nMessage-ID: <id@x>\r\nReply-To: <a@b.c>\r\nFrom: <a@b.c>\r\n"},
       {"Content-Type: text/plain\r\n", "MIME-Version: 1.0\r\nDate", "Mime-Version: 1.0\r\nMIME-Version"}},
      {"no From: Reply-To and From of empty angle brackets", "Subject: s\r\n\r\nx\r\n", nullptr,
       {"Reply-To: <>\r\nFrom: <>\r\nSubject: s\r\n"}, {"\r\nTo:"}},
      {"name equal to the address apart from case: the address only",
       "From: \"A@B.C\" <a@b.c>\r\nTo: \"Bob\" <bob@x.org>, \"Smith, Ann\" <ann@x.org>\r\n\r\nx\r\n", nullptr,
       {"From: <a@b.c>\r\n", "To: \"Bob\" <bob@x.org>,\r\n\t\"Smith, Ann\" <ann@x.org>\r\n"
        , "Subject: \r\n"}, {}},
      {"a value with bare line breaks is folded, not split into fields",
       "From: a@b.c\r\n\r\nx\r\n", header("X-Note", "one\r\nBcc: evil@x.org\rTwo: 2\nThree: 3\r\n\r\n"),
       {"X-Note: one\r\n Bcc: evil@x.org\r\n Two: 2\r\n Three: 3\r\nReply-To"}, {"\r\nBcc:", "\r\nTwo:"}},
      {"keys that are not field names are dropped",
       "From: a@b.c\r\n\r\nx\r\n",
       [](ComposeTest*, IMail* mail) {
         ComPtr<IHeaderCollection> headers;
         mail->get_Headers(headers.put());
         // Four keys that cannot be field names: one with a line end, one with a blank, an empty
         // one and one with a colon. The fifth is just padded; it is trimmed and kept.
         AddHeader(headers.get(), "Bcc: evil@x.org\r\nX-Y", "1");
         AddHeader(headers.get(), "Two Words", "2");
         AddHeader(headers.get(), "", "3");
         AddHeader(headers.get(), "X:Colon", "4");
         AddHeader(headers.get(), " X-Padded\t", "5");
       },
       {"X-Padded: 5\r\nReply-To"}, {"evil", "Two Words", ": 3\r\n", "Colon"}},
      {"addresses lose line breaks and controls",
       "From: a@b.c\r\n\r\nx\r\n",
       [](ComposeTest* test, IMail* mail) {
         ComPtr<IAddressCollection> to;
         mail->get_ToList(to.put());
         // Line breaks and the control character are taken out, not replaced, so "Eve" and "Bcc"
         // run together on one line.
         to->Add(test->Address("Eve\r\nBcc: x@y.z", "eve@x.org\r\nCc: y@z.org\x01").get());
         ComPtr<IMailAddress> from;
         mail->get_From(from.put());
         from->put_Address(Bstr("a@b.c\nX-Evil: 1"));
       },
       {"To: \"EveBcc: x@y.z\" <eve@x.orgCc: y@z.org>\r\n", "From: <a@b.cX-Evil: 1>\r\n"}, {"\r\nCc:", "\r\nX-Evil"}},
      {"an attachment with a Content-ID is inline in multipart/related, without a filename",
       "From: a@b.c\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
       "Content-Type: text/plain\r\n\r\nt\r\n--b\r\nContent-Type: image/png; name=\"p.png\"\r\nContent-ID: <c1>\r\n"
       "Content-Transfer-Encoding: base64\r\n\r\nAAEC\r\n--b--\r\n",
       nullptr,
       {"multipart/related;\r\n\tboundary=\"", "Content-Type: image/png;\r\n\tname=\"p.png\"\r\n"
        "Content-Transfer-Encoding: base64\r\nContent-Disposition: inline\r\nContent-ID: <c1>\r\n\r\nAAEC\r\n"},
       {"multipart/mixed", "filename"}},
      {"one without is an attachment in multipart/mixed with a filename",
       "From: a@b.c\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
       "Content-Type: text/plain\r\n\r\nt\r\n--b\r\nContent-Type: application/pdf; name=\"=?utf-8?B?csOpc3Vtw6kucGRm?=\"\r\n"
       "Content-Transfer-Encoding: base64\r\n\r\nJVBERg==\r\n--b--\r\n",
       nullptr,
       {"multipart/mixed;\r\n\tboundary=\"",
        "Content-Disposition: attachment;\r\n\tfilename=\"=?utf-8?B?csOpc3Vtw6kucGRm?=\"\r\n\r\nJVBERg==\r\n"},
       {"multipart/related"}},
  };
  for (const ComposeCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto mail = Loaded(c.raw);
    // A row with nullptr has an empty function, and calling that would throw.
    if (c.change) c.change(this, mail.get());
    ASSERT_EQ(mail->Update(), S_OK);
    const std::string text = Content(mail.get());
    for (const std::string& part : c.present) EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    for (const std::string& part : c.absent) EXPECT_EQ(text.find(part), std::string::npos) << part << "\n" << text;
    Values py = Python(text);
    EXPECT_EQ(One(py, "defects"), "") << text;
    for (const auto& [key, value] : c.python) EXPECT_EQ(One(py, key.c_str()), value) << key;
  }
}

TEST_F(ComposeTest, UpdateByNameWithHtmlOnlyBody) {
  auto mail = Loaded("From: a@b.c\r\nContent-Type: text/html\r\n\r\n<p>Hi <b>there</b></p>\r\n");
  EXPECT_EQ(CallByName(mail.get(), "Update", DISPATCH_METHOD, {}), S_OK);
  Values py = Python(Content(mail.get()));
  EXPECT_EQ(One(py, "structure"), "multipart/alternative text/plain text/html");
  EXPECT_EQ(One(py, "html"), "<p>Hi <b>there</b></p>\r\n");
  // The text part is made from the HTML with the tags gone. It is searched and not compared whole,
  // so line ends around the words do not matter.
  EXPECT_NE(One(py, "text").find("Hi there"), std::string::npos) << One(py, "text");
}

// The Date line carries the offset of the zone rules at that date: a
// summer date keeps +0200 in a December run, and dates past 2038 stay.
TEST_F(ComposeTest, DateLineUsesTheRulesAtThatDate) {
  // Sets the zone the Date line is written in, so the expected offsets do not depend on the
  // machine.
  setenv("TZ", "Europe/Berlin", 1);
  // 12:00 UTC is 14:00 at +0200 in summer and 13:00 at +0100 in winter.
  const std::pair<const char*, const char*> cases[] = {
      {"Mon, 15 Jul 2030 12:00:00 +0000", "Date: Mon, 15 Jul 2030 14:00:00 +0200\r\n"},
      {"Tue, 15 Jan 2030 12:00:00 +0000", "Date: Tue, 15 Jan 2030 13:00:00 +0100\r\n"},
      {"Sun, 15 Jul 2040 12:00:00 +0000", "Date: Sun, 15 Jul 2040 14:00:00 +0200\r\n"},
  };
  for (const auto& [date, line] : cases) {
    auto mail = Loaded(std::string("From: a@b.c\r\nDate: ") + date + "\r\n\r\nx\r\n");
    ASSERT_EQ(mail->Update(), S_OK);
    EXPECT_NE(Content(mail.get()).find(line), std::string::npos) << date << "\n" << Content(mail.get());
  }
}

TEST_F(ComposeTest, UpdateHeaderRewritesTheHeaderAndKeepsTheBodyBytes) {
  // Starts with the CR LF that ends the header, so raw and the expected text are both a header
  // plus body. The byte FF is not valid UTF-8, so a body that went through a text conversion would
  // come out changed.
  const std::string body = "\r\n--b\r\nContent-Type: text/plain\r\n\r\nbody \xFF bytes\r\n--b--\r\n";
  const std::string raw = "Received: r\r\nX-Drop: me\r\nSubject: old\r\nFrom: a@b.c\r\n"
                          "MIME-Version: 1.0\r\nContent-Type: multipart/mixed;\r\n boundary=b\r\n" + body;
  auto mail = Loaded(raw);
  ComPtr<IHeaderCollection> headers;
  ASSERT_EQ(mail->get_Headers(headers.put()), S_OK);
  // Finds X-Drop although the case differs.
  ASSERT_EQ(headers->Remove(Bstr("x-drop")), S_OK);
  // The blanks and line ends around the value go, and the break inside becomes a fold, so Bcc
  // stays part of X-Added.
  AddHeader(headers.get(), "X-Added", "  new\r\nBcc: evil@x.org  \r\n");
  AddHeader(headers.get(), "", "nameless");
  AddHeader(headers.get(), "Bad Name", "dropped");
  ASSERT_EQ(mail->UpdateHeader(), S_OK);
  const std::string out = Content(mail.get());
  // Unlike Update, this keeps the fields as they stand, folds included, and puts the new one last;
  // no Reply-To is made.
  EXPECT_EQ(out, "Received: r\r\nSubject: old\r\nFrom: a@b.c\r\nMIME-Version: 1.0\r\n"
                 "Content-Type: multipart/mixed;\r\n boundary=b\r\nX-Added: new\r\n Bcc: evil@x.org\r\n" + body);
  Values py = Python(out);
  EXPECT_EQ(One(py, "names"), "Received\nSubject\nFrom\nMIME-Version\nContent-Type\nX-Added");
  // EF BF BD is U+FFFD, which python puts in place of the byte it cannot decode; the byte itself
  // is still in the message.
  EXPECT_EQ(One(py, "text"), "body \xEF\xBF\xBD bytes");
  // Every field gone: a header of one line end, the body as it was.
  mail->get_Headers(headers.put());
  headers->Clear();
  ASSERT_EQ(CallByName(mail.get(), "UpdateHeader", DISPATCH_METHOD, {}), S_OK);
  EXPECT_EQ(Content(mail.get()), "\r\n" + body);
}

TEST_F(ComposeTest, RemoveAttachmentLeavesEveryOtherPartByteIdentical) {
  auto mail = Loaded(kFull);
  const std::string raw = Content(mail.get());
  Values before = Python(raw);
  auto parts = Attachments(mail.get());
  ASSERT_EQ(parts.size(), 4u);
  LONG start = 0;
  LONG length = 0;
  parts[1]->get_StartIndex(&start);
  parts[1]->get_EncodedContentLen(&length);
  EXPECT_EQ(CallByName(mail.get(), "RemoveAttachment", DISPATCH_METHOD, {Var(parts[1].get())}), S_OK);
  const std::string after = Content(mail.get());
  // StartIndex and EncodedContentLen count bytes of the message text, so the result is that text
  // with one range cut out.
  EXPECT_EQ(after, raw.substr(0, static_cast<size_t>(start)) + raw.substr(static_cast<size_t>(start + length)));
  Values py = Python(after);
  EXPECT_EQ(One(py, "defects"), "");
  std::vector<std::string> expected = before["part"];
  expected.erase(expected.begin() + 1);
  EXPECT_EQ(py["part"], expected);
  EXPECT_EQ(One(py, "text"), One(before, "text"));
  EXPECT_EQ(One(py, "html"), One(before, "html"));
  EXPECT_EQ(Attachments(mail.get()).size(), 3u);
}

TEST_F(ComposeTest, RemoveAttachmentChangesNothingForAForeignOrMovedAttachment) {
  auto mail = Loaded(kFull);
  auto other = Loaded(kFull);
  const std::string raw = Content(mail.get());
  auto foreign = Attachments(other.get());
  auto own = Attachments(mail.get());
  auto made = New<IAttachment>(CLSID_Attachment, IID_IAttachment);
  // The other mail was loaded from the same bytes, so its ranges are equal; the object itself has
  // to be recognised as foreign.
  EXPECT_EQ(mail->RemoveAttachment(foreign[0].get()), S_OK);
  EXPECT_EQ(mail->RemoveAttachment(made.get()), S_OK);
  EXPECT_EQ(mail->RemoveAttachment(nullptr), S_OK);
  // The host moved the range of the message's own attachment outside it.
  Var part = Var::Bytes("Content-Type: text/plain\r\n\r\nabc\r\n");
  // The new part has 33 bytes: from size - 3 it would run 30 past the end, and 0x7FFFFFF0 + 33
  // does not fit in a LONG, so a check on the plain sum could wrap.
  const LONG starts[] = {static_cast<LONG>(raw.size()) - 3, -1, 0x7FFFFFF0};
  for (LONG start : starts) {
    ASSERT_EQ(own[0]->Init(part.v, 65001, start, 0), S_OK);
    EXPECT_EQ(mail->RemoveAttachment(own[0].get()), S_OK) << start;
    EXPECT_EQ(Content(mail.get()), raw) << start;
  }
  EXPECT_EQ(Attachments(mail.get()).size(), 4u) << "nothing was cleared";
}

TEST_F(ComposeTest, RemoveTheOnlyContentLeavesTheHeaderWithoutContentFields) {
  auto mail = Loaded("From: a@b.c\r\nContent-Type: application/pdf;\r\n name=\"r.pdf\"\r\nSubject: s\r\n"
                     "Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment\r\n"
                     "Content-ID: <x>\r\n\r\nJVBERg==\r\n");
  auto parts = Attachments(mail.get());
  // The message is a single part, so the attachment is the message body itself and its Content-
  // fields are in the message header.
  ASSERT_EQ(parts.size(), 1u);
  ASSERT_EQ(mail->RemoveAttachment(parts[0].get()), S_OK);
  // The continuation line with name= goes together with its field.
  EXPECT_EQ(Content(mail.get()), "From: a@b.c\r\nSubject: s\r\n\r\n");
  EXPECT_EQ(Attachments(mail.get()).size(), 0u);
}

TEST_F(ComposeTest, SaveAsWritesContent) {
  auto mail = Loaded(kFull);
  const std::string file = dir_.file("out.eml");
  ASSERT_EQ(mail->SaveAs(Bstr(file.c_str()), VARIANT_FALSE), S_OK);
  EXPECT_EQ(ReadFile(file), Content(mail.get()));
  // Makes Content differ from the saved file, so that an unwanted overwrite would show.
  ASSERT_EQ(mail->Update(), S_OK);
  // VARIANT_TRUE is -1, so 1 counts as no.
  for (VARIANT_BOOL overwrite : {VARIANT_BOOL{0}, VARIANT_BOOL{1}}) {
    EXPECT_EQ(mail->SaveAs(Bstr(file.c_str()), overwrite), HRESULT(0x80070050)) << overwrite;
    EXPECT_EQ(ReadFile(file), kFull);
  }
  EXPECT_EQ(CallByName(mail.get(), "SaveAs", DISPATCH_METHOD, {Var(file.c_str()), Var::Bool(VARIANT_TRUE)}), S_OK);
  EXPECT_EQ(ReadFile(file), Content(mail.get()));
  EXPECT_EQ(mail->SaveAs(nullptr, VARIANT_TRUE), HRESULT(0x80070057));
  EXPECT_NE(ErrorDescription().find("NativeErrorCode: 87 [FileName]"), std::string::npos) << ErrorDescription();
  EXPECT_EQ(mail->SaveAs(Bstr(dir_.file("no/such/dir.eml").c_str()), VARIANT_TRUE), HRESULT(0x80070002));
  auto empty = New<IMail>(CLSID_Mail, IID_IMail);
  // A Mail that was never loaded saves as an empty file.
  ASSERT_EQ(empty->SaveAs(Bstr(dir_.file("empty.eml").c_str()), VARIANT_FALSE), S_OK);
  EXPECT_EQ(ReadFile(dir_.file("empty.eml")), "");
}

TEST_F(ComposeTest, SaveAsOfALateBodyWritesTheWholeFile) {
  const std::string raw = std::string(kFull) + std::string(5000, 'x') + "\r\n";
  const std::string in = dir_.file("in.eml");
  WriteFile(in, raw);
  auto mail = New<IMail>(CLSID_Mail, IID_IMail);
  // VARIANT_TRUE leaves the body for later, so SaveAs has to fetch the rest from the file before
  // it writes.
  ASSERT_EQ(mail->LoadFile(Bstr(in.c_str()), VARIANT_TRUE), S_OK);
  const std::string out = dir_.file("out.eml");
  ASSERT_EQ(mail->SaveAs(Bstr(out.c_str()), VARIANT_FALSE), S_OK);
  EXPECT_EQ(ReadFile(out), raw);
  // The late load fails when the file is gone: its status comes back.
  auto late = New<IMail>(CLSID_Mail, IID_IMail);
  ASSERT_EQ(late->LoadFile(Bstr(in.c_str()), VARIANT_TRUE), S_OK);
  ASSERT_EQ(unlink(in.c_str()), 0);
  // The status 2, file not found, is that of the source, as the folder of the target exists. No
  // target file may be made in that case.
  EXPECT_EQ(late->SaveAs(Bstr(dir_.file("late.eml").c_str()), VARIANT_FALSE), HRESULT(0x80070002));
  EXPECT_NE(access(dir_.file("late.eml").c_str(), F_OK), 0);
}

// A write cut short (the file-size limit, as a full disk) is an error and
// leaves no partial file.
TEST_F(ComposeTest, SaveAsReportsAShortWriteAndRemovesThePartialFile) {
  auto mail = Loaded(kFull);
  // Ignored, the signal no longer ends the process, and the write past the limit fails with an
  // error instead.
  signal(SIGXFSZ, SIG_IGN);
  rlimit limit = {};
  getrlimit(RLIMIT_FSIZE, &limit);
  // Lowers the soft limit; the hard limit read above is passed back unchanged.
  limit.rlim_cur = 100;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  const std::string file = dir_.file("big.eml");
  // 0xDF is 223, ERROR_FILE_TOO_LARGE.
  EXPECT_EQ(mail->SaveAs(Bstr(file.c_str()), VARIANT_TRUE), HRESULT(0x800700DF));
  EXPECT_NE(access(file.c_str(), F_OK), 0) << "partial file removed";
}

// The caller's old file survives a write that cannot finish, and nothing
// else is left in its folder.
TEST_F(ComposeTest, SaveAsKeepsTheOldFileWhenTheWriteFails) {
  auto mail = Loaded(kFull);
  const std::string file = dir_.file("old.eml");
  WriteFile(file, "old content");
  {
    FileSizeLimit limit(100);
    ASSERT_TRUE(limit.ok());
    EXPECT_EQ(mail->SaveAs(Bstr(file.c_str()), VARIANT_TRUE), HRESULT(0x800700DF));
  }
  EXPECT_EQ(ReadFile(file), "old content");
  EXPECT_EQ(FolderEntries(dir_.path()), std::vector<std::string>{"old.eml"});
}

// A process killed in the middle of the save never leaves the target cut
// short: it holds either the old or the new bytes.
TEST_F(ComposeTest, SaveAsKilledLeavesTheOldFileWhole) {
  std::string raw = "Subject: big\r\n\r\n";
  // 400000 lines of 80 bytes make 32 MB, long enough for a kill to land inside the write.
  for (int line = 0; line < 400000; ++line) raw += std::string(78, 'x') + "\r\n";
  auto mail = Loaded(raw);
  const std::string file = dir_.file("old.eml");
  EXPECT_EQ(TornSaves(16, file, "old content", raw, [&] { mail->SaveAs(Bstr(file.c_str()), VARIANT_TRUE); }), 0);
}

// Replacing through a symbolic link writes the file it points to and keeps
// the link and the old file's permissions.
TEST_F(ComposeTest, SaveAsOverALinkReplacesItsTarget) {
  auto mail = Loaded(kFull);
  const std::string target = dir_.file("target.eml");
  const std::string link = dir_.file("link.eml");
  WriteFile(target, "old");
  // 0640 is the mode to look for afterwards; a file made anew would often get another one.
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  ASSERT_EQ(mail->SaveAs(Bstr(link.c_str()), VARIANT_TRUE), S_OK);
  EXPECT_EQ(ReadFile(target), Content(mail.get()));
  struct stat info = {};
  // lstat looks at the link itself, stat at the file behind it. A save that renamed a new file
  // over the link would fail the first check.
  ASSERT_EQ(::lstat(link.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST(MakeUniqueId, UpperCaseGuidWithHyphensAndNoBraces) {
  const std::string a = qp::message::MakeUniqueId();
  ASSERT_EQ(a.size(), 36u) << a;
  for (size_t i = 0; i < a.size(); ++i) {
    // Groups of 8, 4, 4, 4 and 12 digits: 32 digits and 4 hyphens make 36.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      EXPECT_EQ(a[i], '-') << a;
    } else {
      // isdigit is undefined for a negative char, hence the cast.
      EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(a[i])) || (a[i] >= 'A' && a[i] <= 'F')) << a;
    }
  }
  EXPECT_NE(qp::message::MakeUniqueId(), a);
}

}  // namespace
}  // namespace qp::test
