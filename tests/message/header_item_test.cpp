// HeaderItem and MailAddress: setters, value helpers and address
// formatting, each row run early-bound and by name.
#include <gtest/gtest.h>

#include <string>

#include "tests/message/message_fixture.h"

namespace qp::test {
namespace {

// Runs two tables of cases against newly created header items and addresses: each row sets the
// inputs, reads one member back and compares it as UTF-8 text. Both tables are walked twice, first
// through the interface methods and then through calls by member name, so the two routes have to
// agree. The member string in a row picks the call, and the read helpers turn it into one. Further
// tests cover what a single row can't show: repeated reads, a changed value, an encoded name
// decoded again, and a name with a NUL inside.
class HeaderItemTest : public MessageTest {};
class MailAddressTest : public MessageTest {};

// key and value may be null, and that null is itself the input under test. subKey stays null in
// rows for other members, so the helpers must check member before they build a std::string from
// it.
struct ItemCase {
  const char* what;
  const char* key;
  const char* value;
  const char* member;  // HeaderKey, HeaderValue, DecodedValue or SubValue
  const char* subKey;  // for SubValue; "(null)" stands for a null BSTR
  const char* expected;
};

// In the base64 row, w6lsw6h2ZQ== gives the bytes C3 A9 6C C3 A8 76 65, and the plain text after
// the word follows with its blank. In the ISO-8859-1 row, =FC and =DF become the UTF-8 pairs C3 BC
// and C3 9F; that literal is split before its last e because the hex escape would take the e as
// one more digit. The CHARSET row finds a parameter written in lower case, so the lookup ignores
// case.
const ItemCase kItemCases[] = {
    {"name as set", "Content-Type", "x", "HeaderKey", nullptr, "Content-Type"},
    {"null name reads empty", nullptr, "x", "HeaderKey", nullptr, ""},
    {"value as set, non-ASCII", "Subject", "caf\xc3\xa9 \xe2\x82\xac", "HeaderValue", nullptr,
     "caf\xc3\xa9 \xe2\x82\xac"},
    {"null value reads empty", "X", nullptr, "HeaderValue", nullptr, ""},
    {"main value of a quoted boundary", "Content-Type", "multipart/mixed; boundary=\"a;b=c\"", "SubValue", "",
     "multipart/mixed"},
    {"null sub key gives the main value", "Content-Type", " text/plain ; charset=x", "SubValue", "(null)",
     "text/plain"},
    {"boundary without quotes", "Content-Type", "multipart/mixed; boundary=\"a;b=c\"", "SubValue", "boundary",
     "a;b=c"},
    {"charset without quotes", "Content-Type", "text/plain; charset=\"utf-8\"", "SubValue", "CHARSET", "utf-8"},
    {"missing parameter", "Content-Type", "text/plain; charset=utf-8", "SubValue", "name", ""},
    {"base64 word then plain text", "Subject", "=?utf-8?B?w6lsw6h2ZQ==?= and more", "DecodedValue", nullptr,
     "\xc3\xa9l\xc3\xa8ve and more"},
    {"no words: unchanged, non-ASCII kept", "Subject", "plain caf\xc3\xa9 text", "DecodedValue", nullptr,
     "plain caf\xc3\xa9 text"},
    {"unknown charset read in the ANSI page", "Subject", "=?x-unknown?Q?caf=E9?=", "DecodedValue", nullptr,
     "caf\xc3\xa9"},
    {"Q word in ISO-8859-1", "Subject", "=?iso-8859-1?Q?Gr=FC=DFe?=", "DecodedValue", nullptr,
     "Gr\xc3\xbc\xc3\x9f" "e"},
};

// The getters' results are not checked here, so a failed call shows up only as a text that differs
// from the expected one.
std::string ReadEarly(IHeaderItem* item, const ItemCase& c) {
  BSTR out = nullptr;
  const std::string member = c.member;
  if (member == "HeaderKey") item->get_HeaderKey(&out);
  if (member == "HeaderValue") item->get_HeaderValue(&out);
  if (member == "DecodedValue") item->get_DecodedValue(&out);
  if (member == "SubValue") {
    // An empty sub key and a null one are separate inputs with their own rows, and both must give
    // the main value.
    Bstr sub(std::string(c.subKey) == "(null)" ? nullptr : c.subKey);
    item->SubValue(sub, &out);
  }
  return Take(out);
}

std::string ReadByName(IHeaderItem* item, const ItemCase& c) {
  if (std::string(c.member) != "SubValue") return GetTextByName(item, c.member);
  // Both outcomes of the conditional are const char*, so a null goes through the same Var
  // constructor as a text.
  Var sub(std::string(c.subKey) == "(null)" ? nullptr : c.subKey);
  return GetTextByName(item, "SubValue", {std::move(sub)});
}

TEST_F(HeaderItemTest, MembersEarlyBoundAndByName) {
  for (bool byName : {false, true}) {
    for (const ItemCase& c : kItemCases) {
      // A new item for each row keeps one row's name, value or decoded text from reaching the
      // next.
      auto item = New<IHeaderItem>(CLSID_HeaderItem, IID_IHeaderItem);
      ASSERT_TRUE(item);
      if (byName) {
        // A first name shows that null empties it rather than keeping it.
        EXPECT_EQ(CallByName(item.get(), "HeaderKey", DISPATCH_PROPERTYPUT, {Var("Old")}), S_OK);
        EXPECT_EQ(CallByName(item.get(), "HeaderKey", DISPATCH_PROPERTYPUT, {Var(c.key)}), S_OK);
        EXPECT_EQ(CallByName(item.get(), "HeaderValue", DISPATCH_PROPERTYPUT, {Var(c.value)}), S_OK);
      } else {
        // A setter that ignored null would leave "Old" in place, and the row with a null key,
        // which expects an empty text, would fail.
        EXPECT_EQ(item->put_HeaderKey(Bstr("Old")), S_OK);
        EXPECT_EQ(item->put_HeaderKey(Bstr(c.key)), S_OK);
        EXPECT_EQ(item->put_HeaderValue(Bstr(c.value)), S_OK);
      }
      EXPECT_EQ(byName ? ReadByName(item.get(), c) : ReadEarly(item.get(), c), c.expected)
          << c.what << (byName ? " (by name)" : "");
    }
  }
}

// The decoded value is kept between reads, yet follows a new value.
TEST_F(HeaderItemTest, DecodedValueFollowsTheValue) {
  auto item = New<IHeaderItem>(CLSID_HeaderItem, IID_IHeaderItem);
  ASSERT_TRUE(item);
  const auto decoded = [&item] {
    BSTR out = nullptr;
    item->get_DecodedValue(&out);
    return Take(out);
  };
  // The byte C0, read in the ANSI page because the charset is unknown, is U+00C0, or C3 80 in
  // UTF-8.
  ASSERT_EQ(item->put_HeaderValue(Bstr("=?x-unknown?Q?=C0?=")), S_OK);
  EXPECT_EQ(decoded(), "\xc3\x80");
  EXPECT_EQ(decoded(), "\xc3\x80");
  // w6k= is C3 A9. If the text kept from the first value were still returned, the next read would
  // give C3 80 instead.
  ASSERT_EQ(item->put_HeaderValue(Bstr("=?utf-8?B?w6k=?= two")), S_OK);
  EXPECT_EQ(decoded(), "\xc3\xa9 two");
  // Null counts as a new value too: the setter succeeds and the kept text must go.
  ASSERT_EQ(item->put_HeaderValue(nullptr), S_OK);
  EXPECT_EQ(decoded(), "");
}

// Both name and address are put in each row, null included. charset is read only for EncodeAddr,
// where null is an input of its own.
struct AddressCase {
  const char* what;
  const char* name;
  const char* address;
  const char* member;   // Name, Address or EncodeAddr
  const char* charset;  // for EncodeAddr
  const char* expected;
};

// Wm/Dqw== is 5A 6F C3 AB, the name in UTF-8, while Wm/r is 5A 6F EB, the same name in ISO-8859-1.
// Rows whose charset can't be used expect the utf-8 word, so both the label and the bytes show the
// fallback. Encoded words stand inside the double quotes, as a plain name does.
const AddressCase kAddressCases[] = {
    {"address in angle brackets with blanks", nullptr, "  <alice@example.com> \t", "Address", nullptr,
     "alice@example.com"},
    {"address in single quotes", nullptr, "'alice@example.com'", "Address", nullptr, "alice@example.com"},
    {"quotes and blanks inside brackets", nullptr, "< ' alice@example.com ' >", "Address", nullptr,
     "alice@example.com"},
    {"a quote at the start only stays", nullptr, "'alice@example.com", "Address", nullptr, "'alice@example.com"},
    {"null address reads empty", nullptr, nullptr, "Address", nullptr, ""},
    {"name kept untrimmed", "  Bob  ", "b@example.com", "Name", nullptr, "  Bob  "},
    {"null name reads empty", nullptr, "b@example.com", "Name", nullptr, ""},
    {"plain name", "Alice Smith", "alice@example.com", "EncodeAddr", "utf-8", "\"Alice Smith\" <alice@example.com>"},
    {"no name", nullptr, "alice@example.com", "EncodeAddr", "utf-8", "alice@example.com"},
    {"empty name", "", "alice@example.com", "EncodeAddr", "utf-8", "alice@example.com"},
    {"name equal to the address but for case", "ALICE@Example.COM", "alice@example.com", "EncodeAddr", "utf-8",
     "alice@example.com"},
    {"non-ASCII name as one word", "Zo\xc3\xab", "z@example.com", "EncodeAddr", "utf-8",
     "\"=?utf-8?B?Wm/Dqw==?=\" <z@example.com>"},
    {"name in ISO-8859-1", "Zo\xc3\xab", "z@example.com", "EncodeAddr", "iso-8859-1",
     "\"=?iso-8859-1?B?Wm/r?=\" <z@example.com>"},
    {"double quote in the name is encoded", "A \"B\"", "a@example.com", "EncodeAddr", "utf-8",
     "\"=?utf-8?B?QSAiQiI=?=\" <a@example.com>"},
    // A host-set text cannot start a header line of its own.
    {"line breaks dropped from the name", "Eve\r\nBcc: victim@example.com", "e@example.com", "EncodeAddr", "utf-8",
     "\"EveBcc: victim@example.com\" <e@example.com>"},
    {"line breaks dropped from the address", nullptr, "e@example.com\r\nBcc: victim@example.com", "EncodeAddr",
     "utf-8", "e@example.comBcc: victim@example.com"},
    {"other control characters dropped", "A\x01" "B\x7f", "a@example.com", "EncodeAddr", "utf-8",
     "\"AB\" <a@example.com>"},
    // Only a charset token can label the word.
    {"charset with a question mark", "Zo\xc3\xab", "z@example.com", "EncodeAddr", "x?B?evil",
     "\"=?utf-8?B?Wm/Dqw==?=\" <z@example.com>"},
    {"charset with a line break", "Zo\xc3\xab", "z@example.com", "EncodeAddr", "utf-8\r\nX: y",
     "\"=?utf-8?B?Wm/Dqw==?=\" <z@example.com>"},
    {"empty charset", "Zo\xc3\xab", "z@example.com", "EncodeAddr", "", "\"=?utf-8?B?Wm/Dqw==?=\" <z@example.com>"},
    {"null charset", "Zo\xc3\xab", "z@example.com", "EncodeAddr", nullptr, "\"=?utf-8?B?Wm/Dqw==?=\" <z@example.com>"},
};

// Serves both passes. EncodeAddr is the one member here that takes an argument, so it is split off
// before the plain properties are read by name.
std::string ReadAddress(IMailAddress* address, const AddressCase& c, bool byName) {
  const std::string member = c.member;
  if (byName) {
    if (member != "EncodeAddr") return GetTextByName(address, c.member);
    return GetTextByName(address, "EncodeAddr", {Var(c.charset)});
  }
  BSTR out = nullptr;
  if (member == "Name") address->get_Name(&out);
  if (member == "Address") address->get_Address(&out);
  if (member == "EncodeAddr") address->EncodeAddr(Bstr(c.charset), &out);
  return Take(out);
}

TEST_F(MailAddressTest, MembersEarlyBoundAndByName) {
  for (bool byName : {false, true}) {
    for (const AddressCase& c : kAddressCases) {
      auto address = New<IMailAddress>(CLSID_MailAddress, IID_IMailAddress);
      ASSERT_TRUE(address);
      if (byName) {
        EXPECT_EQ(CallByName(address.get(), "Name", DISPATCH_PROPERTYPUT, {Var(c.name)}), S_OK);
        EXPECT_EQ(CallByName(address.get(), "Address", DISPATCH_PROPERTYPUT, {Var(c.address)}), S_OK);
      } else {
        EXPECT_EQ(address->put_Name(Bstr(c.name)), S_OK);
        EXPECT_EQ(address->put_Address(Bstr(c.address)), S_OK);
      }
      EXPECT_EQ(ReadAddress(address.get(), c, byName), c.expected) << c.what << (byName ? " (by name)" : "");
    }
  }
}

// Long or unusual names become encoded words that the header decoder reads
// back as the name; the result stays one logical header line.
TEST_F(MailAddressTest, LongNamesDecodeBackToTheName) {
  // 76 and 77 lie on either side of the limit: 76 plain letters stay as they are, 77 become
  // encoded words. The third name is both long and non-ASCII, and the last loses its tab.
  const std::string names[] = {std::string(77, 'a'), std::string(76, 'a'),
                               "\xc3\xa9t\xc3\xa9 " + std::string(120, 'x'), "Tab\tinside"};
  for (const std::string& name : names) {
    auto address = New<IMailAddress>(CLSID_MailAddress, IID_IMailAddress);
    address->put_Name(Bstr(name.c_str()));
    address->put_Address(Bstr("a@example.com"));
    BSTR out = nullptr;
    ASSERT_EQ(address->EncodeAddr(Bstr("utf-8"), &out), S_OK);
    const std::string encoded = Take(out);
    const std::string tail = "\" <a@example.com>";
    // The substr calls below subtract the tail's length, which would wrap around if the result
    // were shorter than the tail.
    ASSERT_GT(encoded.size(), tail.size()) << name;
    EXPECT_EQ(encoded.substr(encoded.size() - tail.size()), tail) << name;
    auto item = New<IHeaderItem>(CLSID_HeaderItem, IID_IHeaderItem);
    // Cuts off the opening quote and the tail. For 76 letters the whole is 1 + 76 + 17 = 94
    // characters, and 94 - 17 - 1 leaves the 76.
    const std::string word = encoded.substr(1, encoded.size() - tail.size() - 1);
    item->put_HeaderValue(Bstr(word.c_str()));
    BSTR decoded = nullptr;
    item->get_DecodedValue(&decoded);
    const std::string expected = name == "Tab\tinside" ? "Tabinside" : name;
    EXPECT_EQ(Take(decoded), expected) << encoded;
    // The choice is made on expected, where the tab is already gone: "Tabinside" has only letters
    // from this set and stays plain. The 77 letters fail the length test, and the accented name
    // fails on its length and its letters.
    if (expected.size() < 77 && expected.find_first_not_of("abcdefghijklmnopqrstuvwxyzT") == std::string::npos) {
      EXPECT_EQ(word, expected) << "a short plain name stays as it is";
    } else {
      // With a start position of 0, rfind can match only at the front, so this is a prefix test.
      EXPECT_EQ(word.rfind("=?utf-8?B?", 0), 0u) << encoded;
    }
    for (size_t at = encoded.find('\n'); at != std::string::npos; at = encoded.find('\n', at + 1)) {
      EXPECT_TRUE(at + 1 < encoded.size() && (encoded[at + 1] == ' ' || encoded[at + 1] == '\t'))
          << "a line break only folds: " << encoded;
    }
  }
}

TEST_F(MailAddressTest, NameEndsAtItsFirstNul) {
  auto address = New<IMailAddress>(CLSID_MailAddress, IID_IMailAddress);
  // The explicit length of 4 puts the NUL and the b into the BSTR; a length taken from the
  // literal's end mark would stop at Bo.
  BSTR withNul = SysAllocStringLen(u"Bo\0b", 4);
  address->put_Name(withNul);
  // The name is read after the caller's string is freed, so the address must have kept its own
  // copy.
  SysFreeString(withNul);
  BSTR out = nullptr;
  address->get_Name(&out);
  EXPECT_EQ(Take(out), "Bo");
}

}  // namespace
}  // namespace qp::test
