/*
 * Checks the lookup from a ProgID to a class id and back, against registry keys that the tests
 * write themselves. SetCLSID and SetDefault fill the machine and per-user class roots first, and
 * the lookups then read that state, so the keys must be in place before the first call. The
 * forward lookup is driven by a table that pairs a name with a status and an expected id. The
 * reverse lookup also covers who owns the returned string.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/com/activation.h"
#include "tests/platform/com/activation_module/test_registry.h"
#include "tests/support/test_support.h"

namespace {

using qp::test::GuidText;
using qp::test::kMachineClasses;
using qp::test::kUserClasses;
using qp::test::SetDefault;

// The three ids differ in their last byte alone, so the comparisons below tell exactly which key a
// result came from.
QP_DEFINE_IID(CLSID_Direct, 0x3E8F0C21, 0x95D4, 0x4A6B, 0xB7, 0x0C, 0x1D, 0x2E, 0x3F, 0x40, 0x51, 0x01);
QP_DEFINE_IID(CLSID_Other, 0x3E8F0C21, 0x95D4, 0x4A6B, 0xB7, 0x0C, 0x1D, 0x2E, 0x3F, 0x40, 0x51, 0x02);
QP_DEFINE_IID(CLSID_PerUser, 0x3E8F0C21, 0x95D4, 0x4A6B, 0xB7, 0x0C, 0x1D, 0x2E, 0x3F, 0x40, 0x51, 0x03);

void SetCLSID(const qp::test::ClassesRoot& root, const char16_t* progid, REFCLSID clsid) {
  SetDefault(root, std::u16string(progid) + u"\\CLSID", GuidText(clsid).c_str());
}

TEST(ProgId, ResolvesDirectlyOrThroughOneCurVer) {
  // Standard form: both keys carry the CLSID; sign-in form: the
  // version-independent key has only CurVer.
  SetCLSID(kMachineClasses, u"Qp.Direct.1", CLSID_Direct);
  SetCLSID(kMachineClasses, u"Qp.Direct", CLSID_Direct);
  SetDefault(kMachineClasses, u"Qp.Direct\\CurVer", u"Qp.Direct.1");
  SetCLSID(kMachineClasses, u"Qp.SignIn.1", CLSID_Direct);
  SetDefault(kMachineClasses, u"Qp.SignIn\\CurVer", u"Qp.SignIn.1");
  // The two routes from Qp.Both end in different ids: its own CLSID subkey gives CLSID_Direct, its
  // CurVer would give CLSID_Other.
  SetCLSID(kMachineClasses, u"Qp.Both", CLSID_Direct);
  SetDefault(kMachineClasses, u"Qp.Both\\CurVer", u"Qp.Other.1");
  SetCLSID(kMachineClasses, u"Qp.Other.1", CLSID_Other);
  // Following this without a limit would never end, as the name leads back to itself and has no
  // CLSID subkey.
  SetDefault(kMachineClasses, u"Qp.Loop\\CurVer", u"Qp.Loop");
  // Needs two hops, Qp.Chain to Qp.SignIn to Qp.SignIn.1, while Qp.SignIn on its own needs one and
  // resolves.
  SetDefault(kMachineClasses, u"Qp.Chain\\CurVer", u"Qp.SignIn");
  SetDefault(kMachineClasses, u"Qp.Dangling\\CurVer", u"Qp.Nowhere.1");
  SetDefault(kMachineClasses, u"Qp.Bare", u"No CLSID here");
  SetDefault(kMachineClasses, u"Qp.Garbled\\CLSID", u"not a class id");
  SetCLSID(kUserClasses, u"Qp.PerUser.1", CLSID_PerUser);

  struct Case {
    const char16_t* progid;
    HRESULT status;
    const CLSID* clsid;
  };
  const Case cases[] = {
      {u"Qp.Direct.1", S_OK, &CLSID_Direct},
      {u"Qp.Direct", S_OK, &CLSID_Direct},
      {u"Qp.SignIn", S_OK, &CLSID_Direct},
      {u"Qp.Both", S_OK, &CLSID_Direct},         // a CLSID subkey wins over CurVer
      {u"Qp.PerUser.1", S_OK, &CLSID_PerUser},   // per-user classes show through HKCR
      {u"Qp.Loop", CO_E_CLASSSTRING, nullptr},   // CurVer naming itself
      {u"Qp.Chain", CO_E_CLASSSTRING, nullptr},  // CurVer is followed once only
      {u"Qp.Dangling", CO_E_CLASSSTRING, nullptr},
      {u"Qp.Bare", CO_E_CLASSSTRING, nullptr},
      {u"Qp.Garbled", CO_E_CLASSSTRING, nullptr},
      {u"Qp.Unknown", CO_E_CLASSSTRING, nullptr},
      {u"", CO_E_CLASSSTRING, nullptr},
      {u"Qp.Direct.1\\..", CO_E_CLASSSTRING, nullptr},  // one key name, never a path
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(qp::test::U8(c.progid));
    // No row expects CLSID_Other on success, so it works as a marker: finding it afterwards means
    // nothing was written.
    CLSID clsid = CLSID_Other;
    EXPECT_EQ(CLSIDFromProgID(c.progid, &clsid), c.status);
    EXPECT_EQ(clsid, c.clsid ? *c.clsid : CLSID_Other);  // untouched on failure
  }
  // Null arguments have a status of their own, unlike the empty name in the table, which counts as
  // a bad class string.
  CLSID clsid;
  EXPECT_EQ(CLSIDFromProgID(nullptr, &clsid), E_INVALIDARG);
  EXPECT_EQ(CLSIDFromProgID(u"Qp.Direct", nullptr), E_INVALIDARG);
}

TEST(ProgId, FromClassIdInTaskMemory) {
  SetDefault(kMachineClasses, u"CLSID\\" + GuidText(CLSID_Direct) + u"\\ProgID", u"Qp.Direct.1");
  // This class has a key but no ProgID subkey, and CLSID_PerUser gets no key under CLSID here;
  // both must give the same status.
  SetDefault(kMachineClasses, u"CLSID\\" + GuidText(CLSID_Other), u"Other Class");
  LPOLESTR progid = nullptr;
  ASSERT_EQ(ProgIDFromCLSID(CLSID_Direct, &progid), S_OK);
  EXPECT_EQ(std::u16string(progid), u"Qp.Direct.1");
  // The string belongs to the caller and comes from the task allocator, so it goes back through
  // CoTaskMemFree after the comparison.
  CoTaskMemFree(progid);

  for (const CLSID* clsid : {&CLSID_Other, &CLSID_PerUser}) {
    // Any non-null value would do: it shows that the failing call itself cleared the output.
    progid = reinterpret_cast<LPOLESTR>(&progid);
    EXPECT_EQ(ProgIDFromCLSID(*clsid, &progid), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(progid, nullptr);
  }
  EXPECT_EQ(ProgIDFromCLSID(CLSID_Direct, nullptr), E_INVALIDARG);
}

}  // namespace
