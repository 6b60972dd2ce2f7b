// Attachment: what it reads from hand-made parts (names, types, charsets,
// content ids, headers, content), Init and SaveAs, early-bound and by name.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>

#include "frame/com_object.h"
#include "message/attachment.h"
#include "tests/message/message_fixture.h"

namespace qp::test {
namespace {

// Feeds raw part bytes to new Attachment objects and compares what they read back, save or report
// as an error. Part creates and initialises the object; Read turns a member's value into a
// std::string, so a table row can state the expected bytes. The table runs through the interface
// itself and again through IDispatch, and both ways must agree. The SaveAs tests write into
// temporary folders and check the file on disk along with the HRESULT. The last test does without
// the fixture, because it needs a process where the header classes are not registered.
class AttachmentTest : public MessageTest {
 protected:
  // Init takes the bytes, the code page, the start offset (0 here) and the index, in that order.
  // The code page decides how a bare 8-bit header byte is read when the part names no charset: in
  // 1252 the byte E9 is é. A failed Init is recorded as a test failure, but the object is still
  // returned.
  ComPtr<IAttachment> Part(const std::string& bytes, LONG index = 0, LONG codePage = 1252) {
    auto attachment = New<IAttachment>(CLSID_Attachment, IID_IAttachment);
    Var part = Var::Bytes(bytes);
    EXPECT_EQ(attachment->Init(part.v, codePage, 0, index), S_OK);
    return attachment;
  }
};

std::string Read(IAttachment* a, const std::string& member, bool byName) {
  if (byName) {
    if (member != "Content" && member != "EncodedContent") return GetTextByName(a, member.c_str());
    Var result;
    EXPECT_EQ(CallByName(a, member.c_str(), DISPATCH_PROPERTYGET, {}, &result), S_OK);
    return BytesOf(result.v);
  }
  // A null pointer after the getters means that a content member was asked for. It also makes a
  // missing string visible: a text getter that left it null would end in BytesOf, which gives
  // "(empty)" for an empty variant, and not the "" that the row without a type expects.
  BSTR text = nullptr;
  if (member == "Name") a->get_Name(&text);
  if (member == "ContentType") a->get_ContentType(&text);
  if (member == "ContentID") a->get_ContentID(&text);
  if (member == "Charset") a->get_Charset(&text);
  if (text) return Take(text);
  Var value;
  if (member == "Content") a->get_Content(&value.v);
  if (member == "EncodedContent") a->get_EncodedContent(&value.v);
  return BytesOf(value.v);
}

// The names of the header items, "|"-separated.
std::string HeaderNames(IAttachment* a) {
  // HeaderPairs gives each item as name=value, as in "X-Name=2", so values are compared as well as
  // names.
  ComPtr<IHeaderCollection> headers;
  EXPECT_EQ(a->get_Headers(headers.put()), S_OK);
  return HeaderPairs(headers.get());
}

const std::string k200(195, 'n');  // with ".html": 200 bytes

struct PartCase {
  const char* what;
  std::string part;
  // Counts from 0. A part without a usable name is called ATTACH plus index + 1 in three digits,
  // so 2 gives ATTACH003.
  LONG index;
  const char* member;
  std::string expected;
};

// Has to stand before the table that uses it: both are built at start-up, in the order in which
// they are defined.
const std::string kCd = "Content-Disposition: attachment; ";
// A long name keeps at most 128 bytes of stem and 10 of extension, dot included:
// ".abcdefghijklmno" becomes ".abcdefghi", and four é of two bytes fit after the dot (9 bytes)
// where a fifth would make 11. Reserved characters become one underscore each, so ">|" gives two.
// In the content rows just one line end goes, so "ab" followed by two keeps the first. In the
// uuencode row "%" is 37 - 32 = 5, the number of bytes to keep from the 6 decoded.
const PartCase kPartCases[] = {
    // Names.
    {"Windows path", kCd + "filename=\"C:\\\\Users\\\\me\\\\report.pdf\"\r\n\r\nx", 0, "Name", "report.pdf"},
    {"forward slashes", kCd + "filename=\"docs/2024/plan.txt\"\r\n\r\nx", 0, "Name", "plan.txt"},
    {"octet-stream without a name at index 2", "Content-Type: application/octet-stream\r\n\r\nx", 2, "Name",
     "ATTACH003.aaf"},
    {"a type no row lists", "Content-Type: application/x-none-such\r\n\r\nx", 0, "Name", "ATTACH001.dat"},
    {"text/plain without a name", "Content-Type: text/plain\r\n\r\nx", 0, "Name", "ATTACH001.txt"},
    {"reserved characters and a tab", kCd + "filename=\"a:b?c\td<e>|f*g.txt\"\r\n\r\nx", 0, "Name",
     "a_b_c_d_e__f_g.txt"},
    {"name of 200 bytes ending in .html", kCd + "filename=\"" + k200 + ".html\"\r\n\r\nx", 0, "Name",
     std::string(128, 'n') + ".html"},
    {"extension of 16 bytes", kCd + "filename=\"" + std::string(184, 'n') + ".abcdefghijklmno\"\r\n\r\nx", 0,
     "Name", std::string(128, 'n') + ".abcdefghi"},
    {"129 bytes without a dot", kCd + "filename=\"" + std::string(129, 'n') + "\"\r\n\r\nx", 0, "Name",
     std::string(128, 'n')},
    {"shortening keeps UTF-8 characters whole",
     "Content-Type: text/plain; charset=utf-8\r\n" + kCd + "filename=\"a" + [] {
       // A one-byte "a" and 100 two-byte characters make 201 bytes, so the limit of 128 falls
       // between the two bytes of a character.
       std::string s;
       for (int i = 0; i < 100; ++i) s += "\xc3\xa9";
       return s;
     }() + "\"\r\n\r\nx",
     0, "Name", "a" + [] {
       // 1 + 63 * 2 = 127 bytes: the 64th character would end at byte 129, so it is left out
       // whole.
       std::string s;
       for (int i = 0; i < 63; ++i) s += "\xc3\xa9";
       return s;
     }()},
    {"extension cut keeps UTF-8 characters whole",
     "Content-Type: text/plain; charset=utf-8\r\n" + kCd + "filename=\"" + std::string(130, 'n') +
         ".\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\"\r\n\r\nx",
     0, "Name", std::string(128, 'n') + ".\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"},
    {"RFC 2231 continuations with a charset",
     "Content-Type: application/pdf\r\n" + kCd + "\r\n filename*0*=utf-8''%C3%A9t;\r\n filename*1*=%C3%A9.pdf\r\n\r\nx",
     0, "Name", "\xc3\xa9t\xc3\xa9.pdf"},
    {"RFC 2231 in ISO-8859-1", kCd + "filename*=iso-8859-1''caf%E9.txt\r\n\r\nx", 0, "Name", "caf\xc3\xa9.txt"},
    {"plain filename wins over RFC 2231", kCd + "filename*=utf-8''other.txt; filename=\"plain.txt\"\r\n\r\nx", 0,
     "Name", "plain.txt"},
    {"name of the content type", "Content-Type: image/png; name=\"logo.png\"\r\n\r\nx", 0, "Name", "logo.png"},
    {"RFC 2047 name", "Content-Type: application/pdf; name=\"=?utf-8?B?w6l0w6kucGRm?=\"\r\n\r\nx", 0, "Name",
     "\xc3\xa9t\xc3\xa9.pdf"},
    {"8-bit name in the part's charset", "Content-Type: text/plain; charset=iso-8859-1; name=\"caf\xe9.txt\"\r\n\r\nx",
     0, "Name", "caf\xc3\xa9.txt"},
    {"only Content-Location", "Content-Location: http://example.com/img/logo.png\r\n\r\nx", 0, "Name", "logo.png"},
    {"blanks around the name", kCd + "filename=\"  spaced.txt \"\r\n\r\nx", 0, "Name", "spaced.txt"},
    // Hosts join Name to a folder: no folder part, no dot-only name.
    {"a dot", "Content-Type: text/plain\r\n" + kCd + "filename=\".\"\r\n\r\nx", 0, "Name", "ATTACH001.txt"},
    {"two dots", "Content-Type: text/plain\r\n" + kCd + "filename=\"..\"\r\n\r\nx", 1, "Name", "ATTACH002.txt"},
    {"a path ending in two dots", "Content-Type: text/plain\r\n" + kCd + "filename=\"a/../..\"\r\n\r\nx", 0, "Name",
     "ATTACH001.txt"},
    {"encoded separators", kCd + "filename*=utf-8''..%2F..%2Fetc%2Fpasswd\r\n\r\nx", 0, "Name", "passwd"},
    {"encoded backslashes", kCd + "filename=\"=?utf-8?Q?..=5C..=5Cwin.ini?=\"\r\n\r\nx", 0, "Name", "win.ini"},
    // Types, charsets and content ids.
    {"main value of the type", "Content-Type:  text/html ; charset=\"utf-8\"\r\n\r\nx", 0, "ContentType",
     "text/html"},
    {"no type", "X-A: 1\r\n\r\nx", 0, "ContentType", ""},
    {"charset without quotes", "Content-Type: text/plain; charset=\"ISO-8859-1\"\r\n\r\nx", 0, "Charset",
     "ISO-8859-1"},
    {"UTF-16 reads as utf-8", "Content-Type: text/plain; charset=UTF-16\r\n\r\nx", 0, "Charset", "utf-8"},
    {"Unicode-1-1 reads as utf-8", "Content-Type: text/plain; charset=Unicode-1-1\r\n\r\nx", 0, "Charset", "utf-8"},
    {"content id", "Content-ID:  <logo@example.com> \r\n\r\nx", 0, "ContentID", "logo@example.com"},
    // Content.
    {"no encoding: the line end before the boundary goes", "Content-Type: text/plain\r\n\r\nhello\r\n", 0,
     "Content", "hello"},
    {"no encoding: only the last line end goes", "Content-Type: text/plain\r\n\r\nhello\r\n\r\n", 0, "Content",
     "hello\r\n"},
    {"no encoding, a bare LF", "Content-Type: text/plain\r\n\r\nhi\n", 0, "Content", "hi"},
    {"no encoding, one byte", "Content-Type: text/plain\r\n\r\n\n", 0, "Content", "\n"},
    {"binary bytes kept", "Content-Transfer-Encoding: binary\r\n\r\n" + std::string("a\0b\xff", 4), 0, "Content",
     std::string("a\0b\xff", 4)},
    {"base64", "Content-Transfer-Encoding: Base64\r\n\r\naGVs\r\nbG8=\r\n", 0, "Content", "hello"},
    // The line end before the boundary belongs to the boundary, whatever the encoding.
    {"quoted-printable", "Content-Transfer-Encoding: quoted-printable\r\n\r\na=3Db=\r\nc\r\n", 0, "Content",
     "a=bc"},
    {"quoted-printable ending in a soft break", "Content-Transfer-Encoding: quoted-printable\r\n\r\nab=\r\n\r\n",
     0, "Content", "ab"},
    {"quoted-printable keeps its own last line end",
     "Content-Transfer-Encoding: quoted-printable\r\n\r\nab\r\n\r\n", 0, "Content", "ab\r\n"},
    {"uuencode", "Content-Transfer-Encoding: x-uuencode\r\n\r\nbegin 644 h.txt\r\n%:&5L;&\\`\r\n`\r\nend\r\n", 0,
     "Content", "hello"},
    {"no blank line: nothing", "Content-Type: text/plain\r\nhello", 0, "Content", "(empty)"},
    {"raw part as it was", "X: 1\r\n\r\nabc", 0, "EncodedContent", "X: 1\r\n\r\nabc"},
};

TEST_F(AttachmentTest, PartsEarlyBoundAndByName) {
  for (bool byName : {false, true}) {
    for (const PartCase& c : kPartCases) {
      // A new object for each row and way of calling, so nothing read earlier can answer for the
      // part under test.
      ComPtr<IAttachment> a = Part(c.part, c.index);
      ASSERT_TRUE(a);
      EXPECT_EQ(Read(a.get(), c.member, byName), c.expected) << c.what << (byName ? " (by name)" : "");
    }
  }
}

TEST_F(AttachmentTest, HeaderItemsSkipALeadingBoundaryLineAndReadTheCodePage) {
  // The part names no charset, so the byte E9 is read in code page 1252. The folded value keeps
  // its line end and blank, and the two X-Name fields stay two items.
  ComPtr<IAttachment> a = Part("--b1\r\nContent-Type: text/plain\r\nX-Name: caf\xe9\r\n continued\r\nX-Name: 2\r\n\r\nbody");
  EXPECT_EQ(HeaderNames(a.get()), "Content-Type=text/plain|X-Name=caf\xc3\xa9\r\n continued|X-Name=2");
  EXPECT_EQ(Read(a.get(), "ContentType", false), "text/plain");
  ComPtr<IAttachment> empty = New<IAttachment>(CLSID_Attachment, IID_IAttachment);
  EXPECT_EQ(HeaderNames(empty.get()), "");
  EXPECT_EQ(Read(empty.get(), "Name", false), "ATTACH001.dat");
  EXPECT_EQ(Read(empty.get(), "Content", false), "(empty)");
}

TEST_F(AttachmentTest, InitReplacesThePartAndEverythingReadFromIt) {
  ComPtr<IAttachment> a = Part(
      "Content-Type: image/png; name=\"a.png\"; charset=utf-16\r\nContent-ID: <id1>\r\n\r\nx", 0);
  // These values are read before the second Init, so one kept from the first part would show up
  // below.
  EXPECT_EQ(Read(a.get(), "Name", false), "a.png");
  EXPECT_EQ(Read(a.get(), "ContentID", false), "id1");
  EXPECT_EQ(Read(a.get(), "Charset", false), "utf-8");
  Var second = Var::Bytes("X-Other: 1\r\n\r\ny");
  ASSERT_EQ(a->Init(second.v, 1252, 40, 4), S_OK);
  EXPECT_EQ(Read(a.get(), "Name", false), "ATTACH005.dat");
  EXPECT_EQ(Read(a.get(), "ContentID", false), "");
  EXPECT_EQ(Read(a.get(), "Charset", false), "");
  EXPECT_EQ(Read(a.get(), "ContentType", false), "");
  LONG start = 0;
  LONG length = 0;
  a->get_StartIndex(&start);
  a->get_EncodedContentLen(&length);
  EXPECT_EQ(start, 40);
  EXPECT_EQ(length, 15);
  // A BSTR is taken as its bytes.
  Var text("AB");
  ASSERT_EQ(a->Init(text.v, 1252, 0, 0), S_OK);
  a->get_EncodedContentLen(&length);
  EXPECT_EQ(length, 4);
}

TEST_F(AttachmentTest, InitWithANumberFailsWith87) {
  for (bool byName : {false, true}) {
    ComPtr<IAttachment> a = Part("X: 1\r\n\r\nabc", 0);
    Var number(LONG{5});
    HRESULT hr = byName ? CallByName(a.get(), "Init", DISPATCH_METHOD, {number, Var(LONG{0}), Var(LONG{7}), Var(LONG{1})})
                        : a->Init(number.v, 0, 7, 1);
    // Through IDispatch the failure arrives as DISP_E_EXCEPTION, so the code for
    // ERROR_INVALID_PARAMETER (0x57 is 87) is compared in the early-bound run alone.
    EXPECT_EQ(hr, byName ? DISP_E_EXCEPTION : HRESULT(0x80070057)) << byName;
    if (!byName) {
      EXPECT_NE(ErrorDescription().find("NativeErrorCode: 87"), std::string::npos) << ErrorDescription();
    }
    LONG length = -1;
    LONG start = -1;
    a->get_EncodedContentLen(&length);
    a->get_StartIndex(&start);
    // The part loaded before is gone after the failed Init, while the offset 7 of the failed call
    // is not taken over.
    EXPECT_EQ(length, 0);
    EXPECT_EQ(start, 0) << "the old offset stays";
  }
}

// The flag works on the lines of the encoded text: "..cd" starts a line there, though the soft
// break joins it to "ab" in the decoded content. With the flag set one dot goes, giving "ab.cd"; a
// rule applied after decoding would find no line that starts with a dot.
TEST_F(AttachmentTest, RemoveDoubleDotTakesOnlyVariantTrue) {
  ComPtr<IAttachment> a = Part("Content-Transfer-Encoding: quoted-printable\r\n\r\nab=\r\n..cd\r\n");
  VARIANT_BOOL flag = 7;
  // VARIANT_TRUE is -1, so 1 is accepted but reads back as false.
  EXPECT_EQ(a->put_RemoveDoubleDot(1), S_OK);
  a->get_RemoveDoubleDot(&flag);
  EXPECT_EQ(flag, VARIANT_FALSE);
  EXPECT_EQ(Read(a.get(), "Content", false), "ab..cd");
  EXPECT_EQ(CallByName(a.get(), "RemoveDoubleDot", DISPATCH_PROPERTYPUT, {Var::Bool(VARIANT_TRUE)}), S_OK);
  a->get_RemoveDoubleDot(&flag);
  EXPECT_EQ(flag, VARIANT_TRUE);
  // Content was already read with the flag off, so a copy decoded then must not be reused here.
  EXPECT_EQ(Read(a.get(), "Content", false), "ab.cd");
}

TEST_F(AttachmentTest, SaveAs) {
  TempDir dir;
  ComPtr<IAttachment> a = Part("Content-Transfer-Encoding: base64\r\n\r\naGVsbG8=\r\n");
  const std::string file = dir.file("out.bin");
  EXPECT_EQ(a->SaveAs(Bstr(file.c_str()), VARIANT_FALSE), S_OK);
  EXPECT_EQ(ReadFile(file), "hello");
  // An existing file stays as it was unless Overwrite is VARIANT_TRUE.
  WriteFile(file, "old");
  // 1 is not VARIANT_TRUE (-1), so it protects the old file just as 0 does.
  for (VARIANT_BOOL overwrite : {VARIANT_BOOL{0}, VARIANT_BOOL{1}}) {
    EXPECT_EQ(a->SaveAs(Bstr(file.c_str()), overwrite), HRESULT(0x80070050));
    EXPECT_NE(ErrorDescription().find("NativeErrorCode: 80 [Attachment.SaveAs]"), std::string::npos);
    EXPECT_EQ(ReadFile(file), "old");
  }
  EXPECT_EQ(CallByName(a.get(), "SaveAs", DISPATCH_METHOD, {Var(file.c_str()), Var::Bool(VARIANT_TRUE)}), S_OK);
  EXPECT_EQ(ReadFile(file), "hello");
  EXPECT_EQ(a->SaveAs(nullptr, VARIANT_TRUE), HRESULT(0x80070057));
  EXPECT_NE(ErrorDescription().find("NativeErrorCode: 87 [FileName]"), std::string::npos) << ErrorDescription();
  EXPECT_EQ(a->SaveAs(Bstr(dir.file("no/such/folder").c_str()), VARIANT_TRUE), HRESULT(0x80070002));
  // Without content the file is made empty.
  ComPtr<IAttachment> none = Part("X: 1\r\nno blank line");
  // The part has no blank line and so no content, which SaveAs does not treat as an error.
  EXPECT_EQ(none->SaveAs(Bstr(dir.file("empty").c_str()), VARIANT_FALSE), S_OK);
  EXPECT_EQ(ReadFile(dir.file("empty")), "");
}

// A write that cannot finish (here: the file-size limit, as a full disk
// would) fails with the write's error and leaves no partial file.
TEST_F(AttachmentTest, SaveAsReportsAFailedWriteAndRemovesThePartialFile) {
  TempDir dir;
  ComPtr<IAttachment> a = Part("Content-Type: text/plain\r\n\r\n" + std::string(4096, 'z') + "\r\n");
  // The default action of SIGXFSZ ends the process. Ignored, it lets the write past the limit
  // return an error that SaveAs can report.
  signal(SIGXFSZ, SIG_IGN);
  rlimit limit = {100, RLIM_INFINITY};
  // Reads the hard limit, which is passed back unchanged; just the soft one is lowered to 100
  // bytes, far below the 4096 of the content.
  getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = 100;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  const std::string file = dir.file("big.txt");
  // 0xDF is 223, ERROR_FILE_TOO_LARGE.
  EXPECT_EQ(a->SaveAs(Bstr(file.c_str()), VARIANT_TRUE), HRESULT(0x800700DF));
  EXPECT_NE(ErrorDescription().find("[Attachment.SaveAs]"), std::string::npos) << ErrorDescription();
  EXPECT_NE(access(file.c_str(), F_OK), 0) << "partial file removed";
}

TEST_F(AttachmentTest, SaveAsKeepsTheOldFileWhenTheWriteFails) {
  TempDir dir;
  ComPtr<IAttachment> a = Part("Content-Type: text/plain\r\n\r\n" + std::string(4096, 'z') + "\r\n");
  const std::string file = dir.file("old.txt");
  WriteFile(file, "old content");
  {
    FileSizeLimit limit(100);
    ASSERT_TRUE(limit.ok());
    EXPECT_EQ(a->SaveAs(Bstr(file.c_str()), VARIANT_TRUE), HRESULT(0x800700DF));
    EXPECT_NE(ErrorDescription().find("[Attachment.SaveAs]"), std::string::npos) << ErrorDescription();
  }
  EXPECT_EQ(ReadFile(file), "old content");
  // The exact listing also catches a temporary file left beside the old one.
  EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"old.txt"});
}

TEST_F(AttachmentTest, SaveAsKilledLeavesTheOldFileWhole) {
  TempDir dir;
  // 32 MiB, so that the save takes long enough to be cut off midway.
  const std::string content(32 << 20, 'z');
  ComPtr<IAttachment> a = Part("Content-Type: text/plain\r\n\r\n" + content + "\r\n");
  const std::string file = dir.file("old.txt");
  // The two strings are the states the file may be in. The line end after the content is not part
  // of the saved bytes, so content is compared without it.
  EXPECT_EQ(TornSaves(16, file, "old content", content, [&] { a->SaveAs(Bstr(file.c_str()), VARIANT_TRUE); }), 0);
}

// Without Overwrite an existing name is never replaced, and nothing is left
// beside it.
TEST_F(AttachmentTest, SaveAsWithoutOverwriteLeavesNoTemporaryFile) {
  TempDir dir;
  ComPtr<IAttachment> a = Part("Content-Type: text/plain\r\n\r\nnew\r\n");
  const std::string file = dir.file("old.txt");
  WriteFile(file, "old content");
  EXPECT_EQ(a->SaveAs(Bstr(file.c_str()), VARIANT_FALSE), HRESULT(0x80070050));
  EXPECT_EQ(ReadFile(file), "old content");
  EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"old.txt"});
  const std::string fresh = dir.file("new.txt");
  ASSERT_EQ(a->SaveAs(Bstr(fresh.c_str()), VARIANT_FALSE), S_OK);
  EXPECT_EQ(FolderEntries(dir.path()), (std::vector<std::string>{"new.txt", "old.txt"}));
}

// Nothing registered in this process's platform home: the header objects
// cannot be activated, so Headers is null while the rest is still read.
TEST(AttachmentWithoutActivation, HeadersNullOtherFieldsRead) {
  ComPtr<IAttachment> a;
  // Makes the object straight from its class, as CoCreateInstance would need a registration that
  // is absent here.
  ASSERT_EQ(qp::frame::CreateObject<CAttachment>(nullptr, IID_IAttachment, a.put_void()), S_OK);
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  Var part = Var::Bytes("Content-Type: image/gif; name=\"dot.gif\"\r\nContent-ID: <d>\r\n\r\nx");
  ASSERT_EQ(a->Init(part.v, 1252, 0, 0), S_OK);
  ComPtr<IHeaderCollection> headers;
  EXPECT_EQ(a->get_Headers(headers.put()), S_OK);
  // S_OK comes with a null pointer here, so a caller has to test the pointer and not just the
  // status.
  EXPECT_FALSE(headers);
  EXPECT_EQ(Read(a.get(), "Name", false), "dot.gif");
  EXPECT_EQ(Read(a.get(), "ContentID", false), "d");
  // The object has to go while COM is still initialised.
  a.Reset();
  CoUninitialize();
}

}  // namespace
}  // namespace qp::test
