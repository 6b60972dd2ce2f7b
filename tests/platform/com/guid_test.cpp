/*
 * Checks the conversion between GUIDs and their braced text in both directions, and the GUIDs that
 * CoCreateGuid makes. Text formats a GUID for the comparisons and checks the returned length on
 * the way.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/com/oleauto.h"
#include "tests/support/test_support.h"

using qp::test::U16;
using qp::test::U8;

namespace {

std::string Text(const GUID& g) {
  // 38 characters with braces and hyphens, plus the NUL, which the returned count includes.
  OLECHAR buf[39];
  EXPECT_EQ(StringFromGUID2(g, buf, 39), 39);
  return U8(buf);
}

}  // namespace

TEST(Guid, KnownValueIsUpperCaseAndBraced) {
  EXPECT_EQ(Text(IID_IErrorInfo), "{1CF2B120-547D-101B-8E65-08002B2BD119}");
  // One short: the text would fit but its NUL would not, so the call must give 0.
  OLECHAR small[38];
  EXPECT_EQ(StringFromGUID2(IID_IErrorInfo, small, 38), 0);
}

TEST(Guid, NewGuidsAreVersion4AndRoundTrip) {
  std::set<std::string> seen;
  for (int k = 0; k < 32; ++k) {
    GUID g;
    ASSERT_EQ(CoCreateGuid(&g), S_OK);
    // The top four bits of Data3 hold the version, and the top two bits of Data4[0] must be binary
    // 10, the RFC 4122 variant.
    EXPECT_EQ(g.Data3 >> 12, 4);
    EXPECT_EQ(g.Data4[0] & 0xC0, 0x80);
    std::u16string text = U16(Text(g).c_str());
    GUID back;
    ASSERT_EQ(CLSIDFromString(text.c_str(), &back), S_OK);
    EXPECT_TRUE(back == g);
    seen.insert(Text(g));
  }
  EXPECT_EQ(seen.size(), 32u);
}

TEST(Guid, ParsesLowerCaseAndNullNamesTheNullGuid) {
  IID iid;
  ASSERT_EQ(IIDFromString(U16("{1cf2b120-547d-101b-8e65-08002b2bd119}").c_str(), &iid), S_OK);
  EXPECT_TRUE(iid == IID_IErrorInfo);
  EXPECT_EQ(IIDFromString(nullptr, &iid), S_OK);
  EXPECT_TRUE(iid == IID_NULL);
}

TEST(Guid, BadTextIsRefused) {
  const char* bad[] = {
      "1CF2B120-547D-101B-8E65-08002B2BD119",     // no braces
      "{1CF2B120-547D-101B-8E65-08002B2BD11}",    // short
      "{1CF2B120-547D-101B-8E65-08002B2BD1190}",  // long
      "{1CF2B120-547D-101B-8E65-08002B2BD119}x",  // trailing text
      "{1CF2B120-547D-101B-8E65-08002B2BD11G}",   // not hex
      "{1CF2B120+547D-101B-8E65-08002B2BD119}",   // wrong separator
      "{1CF2B120-547D-101B-8E6508-002B2BD119}",   // separator moved
      "MailClient.Object",
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    std::u16string t = U16(text);
    CLSID clsid;
    IID iid;
    // The two parsers refuse the same texts but with different error codes, so callers can't test
    // for just one of them.
    EXPECT_EQ(CLSIDFromString(t.c_str(), &clsid), CO_E_CLASSSTRING);
    EXPECT_EQ(IIDFromString(t.c_str(), &iid), E_INVALIDARG);
  }
}
