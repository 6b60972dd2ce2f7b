// vCards of contact items as python3 vobject reads them.
#include <gtest/gtest.h>

#include "outlook/tnef_reader.h"
#include "tests/outlook/tnef_writer.h"
#include "tests/support/test_support.h"

using namespace qp::outlook;
using namespace qp::test;

namespace {

// Prints the fields in a fixed order that the expected text in the test follows line by line.
// Phone entries without a value are left out, because the card has TEL lines even for numbers the
// contact lacks.
const char kReadScript[] = R"(
import sys, vobject
card = vobject.readOne(sys.stdin.read())
print(card.fn.value)
print(card.org.value)
# The note's soft-broken first line leaves vobject a leading "=".
print(card.note.value.strip().lstrip('='))
adr = card.adr.value
print(adr.street, adr.city, adr.code, adr.country)
print(card.bday.value)
print([t.value for t in card.contents['tel'] if t.value])
print(card.email.value)
)";

TEST(VCardContactPeerTest, VobjectReadsTheFields) {
  PropertyListWriter props;
  // The texts are UTF-8 and must reach vobject unchanged. The street literal is split after \x9f
  // because the "e" that follows would otherwise be read as part of the hex escape.
  props.Str(0x3001, "J\xc3\xbcrgen M\xc3\xbcller")
      .Str(0x3A16, "Acme")
      .Str(0x3A18, "Sales")
      .Str(0x3A29, "Hauptstra\xc3\x9f" "e 1")
      .Str(0x3A27, "K\xc3\xb6ln")
      .Str(0x3A2A, "50667")
      .Str(0x3A26, "Germany")
      .Str(0x3A08, "+49 221 1")
      .NamedStr(0x8083, "jm@example.org")
      .Time(0x3A42, 122871168000000000ull);
  const std::string s = TnefWriter().Message(kAttMsgProps, props.Bytes()).Bytes();
  TnefReader reader;
  ASSERT_TRUE(reader.Decode(reinterpret_cast<const uint8_t*>(s.data()), static_cast<int32_t>(s.size())));
  std::string out;
  // The card goes to the script on its standard input, and its output is compared only after it
  // has ended with status 0.
  ASSERT_EQ(0, RunProgram({"/usr/bin/python3", "-c", kReadScript},
                          reader.ContactToVCard("Met at the fair; see notes \xc3\xa9"), &out));
  EXPECT_EQ("J\xc3\xbcrgen M\xc3\xbcller\n['Acme', 'Sales']\nMet at the fair; see notes \xc3\xa9\n"
            "Hauptstra\xc3\x9f" "e 1 K\xc3\xb6ln 50667 Germany\n1990-05-14\n['+49 221 1']\njm@example.org\n",
            out);
}

}  // namespace
