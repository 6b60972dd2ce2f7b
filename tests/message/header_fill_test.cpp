// Header items and addresses filled from the message's bytes against the
// property road they were filled through before (BSTRs of the bytes, then
// put_HeaderKey / put_HeaderValue / put_Address / put_Name): every member
// reads the same, on a table of odd texts and on random ones, in several
// code pages; the decoded value against the header-word decoder itself.
#include "message/header_fill.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/header_words.h"
#include "base/string_convert.h"
#include "base/utf8_convert.h"
#include "tests/message/foreign_dispatch.h"
#include "tests/message/message_fixture.h"

namespace qp::test {
namespace {

// Builds pairs of component objects, fills one through the direct fill functions and the other
// through its property setters, and compares what their getters return. ExpectSameItem and
// ExpectSameAddress each handle one pair, and the tests drive them with a fixed table and with
// seeded random texts. Read, SubValueOf and DecoderReading turn results into UTF-16 strings
// through Units, which also frees them. The last test passes stack objects built on
// ForeignDispatch to the same fill functions and looks at what their setters received.
class HeaderFillTest : public MessageTest {};

using namespace std::string_literals;

// Entries with an embedded NUL need the s suffix, since a plain literal would end at that NUL when
// converted to std::string. The literal before "bom" is split because b is a hex digit and would
// otherwise be read as part of the \xbf escape.
const std::vector<std::string> kOddTexts = {
    "", " ", "plain", "caf\xe9", "caf\xc3\xa9", "\xc3\x28", "\xed\xa0\x80", "\xf4\x90\x80\x80",
    "\xef\xbb\xbf" "bom", "a\0b"s, "\0"s, "\x82\xa0\x82\xa2", "\x1b$B$\"\x1b(B", "\x80\xff\xfe",
    "a\r\n b", "a\r\n\tb", "a\r\nb", "a\rb", " \t\r\n",
    "=?utf-8?B?w6k=?=", "=?iso-8859-1?Q?caf=E9?= x", "=?utf-8?q?a_b?= =?utf-8?q?c?=",
    "=?UTF-8*en?B?w6k=?=", "=?x-unknown?Q?=C0?=", "=?utf-8?B?w6", "=?", "?=", "a=?b",
    "=?shift_jis?B?gqA=?=", "=?iso-2022-jp?B?GyRCJCIbKEI=?=", "=?utf-8?B?w6k=?=\r\n =?utf-8?B?w6k=?=",
    "=?utf-8?Q?caf=C3?= =?utf-8?Q?=A9?=", "x =?utf-8?B?AA==?= y", "caf\xe9 =?iso-8859-1?Q?=E9?=",
    "text/plain; charset=\"utf-8\"; name=\"a;b\"", "attachment; filename*=utf-8''caf%C3%A9",
};

template <class Itf>
ComPtr<Itf> Make(REFCLSID clsid, REFIID iid) {
  ComPtr<Itf> object;
  // A failed creation is recorded here but does not stop the caller, so callers must test the
  // returned pointer before using it.
  EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, iid, object.put_void()), S_OK);
  return object;
}

// Page 0 is CP_ACP, the ANSI page of the machine running the test. Expected texts are therefore
// never written out for it; both objects are compared under the same page instead.
const UINT kPages[] = {0, 65001, 1252, 28591, 932, 50220, 20127, 12345};

// Takes ownership of the BSTR and frees it, so the caller must not use it again. The length comes
// from SysStringLen, which keeps embedded NULs, and a null BSTR reads as "(null)" so that it
// differs from an empty one.
std::u16string Units(BSTR text) {
  std::u16string out = text ? std::u16string(text, SysStringLen(text)) : u"(null)";
  SysFreeString(text);
  return out;
}

template <class Object, class Get>
std::u16string Read(Object* object, Get get) {
  // The getter's HRESULT is not looked at: if it leaves this pointer unset, the result is
  // "(null)".
  BSTR out = nullptr;
  (object->*get)(&out);
  return Units(out);
}

std::u16string SubValueOf(IHeaderItem* item, const char* key) {
  BSTR out = nullptr;
  item->SubValue(Bstr(key), &out);
  return Units(out);
}

// What the decoder makes of the value the item keeps.
std::u16string DecoderReading(IHeaderItem* item) {
  BSTR value = nullptr;
  item->get_HeaderValue(&value);
  std::string decoded;
  // c_str() hands over no length, so a value holding a, NUL, b reaches the decoder as just "a".
  // The expected reading of such values ends at the first NUL.
  DecodeHeaderWords(BstrToString(value, 65001).c_str(), decoded, 65001);
  SysFreeString(value);
  return Units(Utf8ToBstr(decoded));
}

void PutBytes(IHeaderItem* item, std::string_view key, std::string_view value, UINT page) {
  BSTR k = ViewToBstr(key, page);
  BSTR v = ViewToBstr(value, page);
  item->put_HeaderKey(k);
  item->put_HeaderValue(v);
  // An [in] BSTR stays the caller's under COM rules, so both are freed here after the setters
  // return.
  SysFreeString(k);
  SysFreeString(v);
}

void ExpectSameItem(const std::string& key, const std::string& value, UINT page) {
  auto filled = Make<IHeaderItem>(CLSID_HeaderItem, IID_IHeaderItem);
  auto put = Make<IHeaderItem>(CLSID_HeaderItem, IID_IHeaderItem);
  // ASSERT_TRUE leaves only this function; the calling loop goes on with its next text.
  ASSERT_TRUE(filled && put);
  qp::message::FillHeaderItem(filled.get(), key, value, page);
  PutBytes(put.get(), key, value, page);
  const std::string what = "page " + std::to_string(page) + ", value \"" + value + "\"";
  EXPECT_EQ(Read(filled.get(), &IHeaderItem::get_HeaderKey), Read(put.get(), &IHeaderItem::get_HeaderKey)) << what;
  EXPECT_EQ(Read(filled.get(), &IHeaderItem::get_HeaderValue), Read(put.get(), &IHeaderItem::get_HeaderValue))
      << what;
  const std::u16string decoded = Read(filled.get(), &IHeaderItem::get_DecodedValue);
  EXPECT_EQ(decoded, DecoderReading(filled.get())) << what;
  // Read twice: the kept value is the one made first.
  EXPECT_EQ(Read(filled.get(), &IHeaderItem::get_DecodedValue), decoded) << what;
  EXPECT_EQ(Read(put.get(), &IHeaderItem::get_DecodedValue), decoded) << what;
  // The quoted semicolon in the table's name="a;b" makes this lookup tell a split at every
  // semicolon from one that respects quotes.
  for (const char* sub : {"", "charset", "name"}) {
    EXPECT_EQ(SubValueOf(filled.get(), sub), SubValueOf(put.get(), sub)) << what << ", sub " << sub;
  }
}

// Texts of the bytes that make the walks and converters branch.
std::string RandomText(std::mt19937& random) {
  // A char array rather than a string literal, so sizeof counts exactly the listed bytes: no
  // terminator is added, and NUL is drawn only because it is listed.
  static const char kBytes[] = {'a', ' ', '\r', '\n', '\t', '=', '?', 'B', 'Q', 'q', '_', '<', '>', '"', '@',
                                ',', ';', '\'', '(', ')', '\\', '\x80', '\xc3', '\xa9', '\xe9', '\xff', '\x1b',
                                '$', '\0', 'w', '6', 'k'};
  // Lengths run from 0 to 23.
  std::string text(random() % 24, ' ');
  for (char& c : text) c = kBytes[random() % sizeof kBytes];
  // About one text in three gets a whole encoded word, which single random bytes would hardly ever
  // form. The + 1 allows insertion at the end and keeps the modulus from being zero for an empty
  // text.
  if (random() % 3 == 0) text.insert(random() % (text.size() + 1), random() % 2 ? "=?utf-8?B?w6k=?=" : "=?x?Q?=E9_?=");
  return text;
}

TEST_F(HeaderFillTest, ItemsReadAsThroughTheirPropertiesOnOddTexts) {
  for (UINT page : kPages) {
    for (const std::string& text : kOddTexts) {
      // The key carries the odd bytes too, so key conversion is tested along with the value.
      ExpectSameItem("X-" + text, text, page);
    }
  }
}

TEST_F(HeaderFillTest, ItemsReadAsThroughTheirPropertiesOnRandomTexts) {
  // The fixed seed repeats the same generator sequence on each run.
  std::mt19937 random(28);
  const UINT pages[] = {65001, 1252, 932, 0};
  for (int round = 0; round < 2000; ++round) {
    // The modulus must match the size of pages; 2000 rounds give each page 500.
    ExpectSameItem(RandomText(random), RandomText(random), pages[round % 4]);
  }
}

void ExpectSameAddress(const std::string& name, const std::string& address) {
  auto filled = Make<IMailAddress>(CLSID_MailAddress, IID_IMailAddress);
  auto put = Make<IMailAddress>(CLSID_MailAddress, IID_IMailAddress);
  ASSERT_TRUE(filled && put);
  qp::message::FillMailAddress(filled.get(), name, address);
  // FillMailAddress takes no page, and the setter side converts as UTF-8 to match it.
  BSTR a = ViewToBstr(address, 65001);
  BSTR n = ViewToBstr(name, 65001);
  put->put_Address(a);
  put->put_Name(n);
  SysFreeString(a);
  SysFreeString(n);
  const std::string what = "name \"" + name + "\", address \"" + address + "\"";
  EXPECT_EQ(Read(filled.get(), &IMailAddress::get_Name), Read(put.get(), &IMailAddress::get_Name)) << what;
  EXPECT_EQ(Read(filled.get(), &IMailAddress::get_Address), Read(put.get(), &IMailAddress::get_Address)) << what;
  for (const char* charset : {"utf-8", "iso-8859-1"}) {
    BSTR one = nullptr;
    BSTR two = nullptr;
    filled->EncodeAddr(Bstr(charset), &one);
    put->EncodeAddr(Bstr(charset), &two);
    // Only equality is checked, so two calls that both leave their output null also agree.
    EXPECT_EQ(Units(one), Units(two)) << what << ", " << charset;
  }
}

TEST_F(HeaderFillTest, AddressesReadAsThroughTheirProperties) {
  const std::vector<std::string> names = {"", "Ann", "caf\xc3\xa9", "\xc3\x28", "a\0b"s, "\"Q\"", " <x> "};
  const std::vector<std::string> addresses = {
      "", "a@b.c", " <a@b.c> ", "'a@b.c'", "< ' a@b.c ' >", "\xc3\x28@x", "a\0@b"s, "\r\n<a@b>\t", "\xe9@x", "''"};
  for (const std::string& name : names) {
    for (const std::string& address : addresses) ExpectSameAddress(name, address);
  }
  std::mt19937 random(2047);
  for (int round = 0; round < 1000; ++round) ExpectSameAddress(RandomText(random), RandomText(random));
}

HRESULT Keep(std::u16string& into, BSTR text) {
  // Copies the text because the BSTR belongs to the caller and may be freed right after the setter
  // returns.
  into.assign(text, SysStringLen(text));
  return S_OK;
}

// Objects of another class, as a registration could put in the component's
// place: they know only their properties.
class PropertyItem final : public ForeignDispatch<IHeaderItem, &IID_IHeaderItem> {
 public:
  // The getters fail, so filling has to manage with the setters alone.
  HRESULT STDMETHODCALLTYPE get_HeaderKey(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_HeaderKey(BSTR text) override { return Keep(key, text); }
  HRESULT STDMETHODCALLTYPE get_HeaderValue(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_HeaderValue(BSTR text) override { return Keep(value, text); }
  HRESULT STDMETHODCALLTYPE get_DecodedValue(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SubValue(BSTR, BSTR*) override { return E_NOTIMPL; }

  // Public so the test can read what arrived without the unimplemented getters.
  std::u16string key;
  std::u16string value;
};

class PropertyAddress final : public ForeignDispatch<IMailAddress, &IID_IMailAddress> {
 public:
  HRESULT STDMETHODCALLTYPE get_Name(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Name(BSTR text) override { return Keep(name, text); }
  HRESULT STDMETHODCALLTYPE get_Address(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Address(BSTR text) override { return Keep(address, text); }
  HRESULT STDMETHODCALLTYPE EncodeAddr(BSTR, BSTR*) override { return E_NOTIMPL; }

  std::u16string name;
  std::u16string address;
};

TEST_F(HeaderFillTest, ObjectsOfAnotherClassAreFilledThroughTheirProperties) {
  // Can live on the stack because ForeignDispatch's Release never deletes anything.
  PropertyAddress address;
  qp::message::FillMailAddress(&address, "Caf\xc3\xa9", " <a@b> ");
  EXPECT_EQ(address.name, u"Caf\u00e9");
  EXPECT_EQ(address.address, u" <a@b> ") << "the object trims as it likes";

  PropertyItem item;
  // Under page 1252 the byte E9 becomes U+00E9 in both key and value, while the encoded word must
  // arrive undecoded.
  qp::message::FillHeaderItem(&item, "X-Caf\xe9", "=?utf-8?B?w6k=?= caf\xe9", 1252);
  EXPECT_EQ(item.key, u"X-Caf\u00e9");
  EXPECT_EQ(item.value, u"=?utf-8?B?w6k=?= caf\u00e9");
}

}  // namespace
}  // namespace qp::test
