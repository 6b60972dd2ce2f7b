/*
 * Checks SAFEARRAY bounds, element access, locking, type flags and above all who owns the
 * elements. Arrays copy what is put in and hand out copies, so the tests release their own
 * originals and then read the array. Interface elements are followed through the reference counts
 * of CountedUnknown objects, which start at 1 and must be back at 1 once the arrays are destroyed.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/com/oleauto.h"
#include "tests/platform/com/counted_object.h"

using qp::test::CountedUnknown;

TEST(SafeArray, BoundsOfAVectorAndOfTwoDimensions) {
  SAFEARRAY* v = SafeArrayCreateVector(VT_I4, 1, 3);
  ASSERT_NE(v, nullptr);
  LONG lo = 0, hi = 0;
  EXPECT_EQ(SafeArrayGetDim(v), 1u);
  EXPECT_EQ(SafeArrayGetElemsize(v), 4u);
  ASSERT_EQ(SafeArrayGetLBound(v, 1, &lo), S_OK);
  ASSERT_EQ(SafeArrayGetUBound(v, 1, &hi), S_OK);
  EXPECT_EQ(lo, 1);
  EXPECT_EQ(hi, 3);
  // Dimensions are numbered from 1, so 0 is out of range, as is 2 for a vector.
  EXPECT_EQ(SafeArrayGetLBound(v, 0, &lo), DISP_E_BADINDEX);
  EXPECT_EQ(SafeArrayGetUBound(v, 2, &hi), DISP_E_BADINDEX);
  struct {
    LONG index;
    HRESULT hr;
  } access[] = {
      {0, DISP_E_BADINDEX}, {1, S_OK}, {3, S_OK}, {4, DISP_E_BADINDEX}, {INT32_MIN, DISP_E_BADINDEX}};
  // Valid indexes run from 1 to 3. INT32_MIN is there because subtracting the lower bound of 1
  // from it doesn't fit in a LONG.
  for (const auto& a : access) {
    LONG value = 1234, got = -1;
    EXPECT_EQ(SafeArrayPutElement(v, const_cast<LONG*>(&a.index), &value), a.hr);
    EXPECT_EQ(SafeArrayGetElement(v, const_cast<LONG*>(&a.index), &got), a.hr);
    if (a.hr == S_OK) {
      EXPECT_EQ(got, value);
    }
  }
  EXPECT_EQ(SafeArrayDestroy(v), S_OK);

  // Dimension 1 has 2 elements from -1, dimension 2 has 3 from 5; the first
  // index varies fastest in memory.
  SAFEARRAYBOUND bounds[] = {{2, -1}, {3, 5}};
  SAFEARRAY* m = SafeArrayCreate(VT_I2, 2, bounds);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(SafeArrayGetDim(m), 2u);
  ASSERT_EQ(SafeArrayGetLBound(m, 1, &lo), S_OK);
  ASSERT_EQ(SafeArrayGetUBound(m, 1, &hi), S_OK);
  EXPECT_EQ(lo, -1);
  EXPECT_EQ(hi, 0);
  ASSERT_EQ(SafeArrayGetLBound(m, 2, &lo), S_OK);
  ASSERT_EQ(SafeArrayGetUBound(m, 2, &hi), S_OK);
  EXPECT_EQ(lo, 5);
  EXPECT_EQ(hi, 7);
  for (LONG j = 5; j <= 7; ++j)
    for (LONG i = -1; i <= 0; ++i) {
      LONG at[] = {i, j};
      // Gives each cell a number that tells its indexes: j = 5, i = -1 is 49 and j = 5, i = 0 is
      // 50. The memory check below reads them back in that order.
      SHORT value = static_cast<SHORT>(j * 10 + i);
      ASSERT_EQ(SafeArrayPutElement(m, at, &value), S_OK);
    }
  // The first index is valid and the second is one past its upper bound of 7, so each dimension
  // has to be checked on its own.
  LONG outside[] = {0, 8};
  SHORT value = 0;
  EXPECT_EQ(SafeArrayPutElement(m, outside, &value), DISP_E_BADINDEX);
  void* data = nullptr;
  ASSERT_EQ(SafeArrayAccessData(m, &data), S_OK);
  const SHORT* cells = static_cast<SHORT*>(data);
  const SHORT expected[] = {49, 50, 59, 60, 69, 70};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(cells[k], expected[k]) << k;
  // SafeArrayAccessData holds a lock, and a locked array must survive the attempt to destroy it.
  // One unaccess removes the lock; a second has nothing to undo.
  EXPECT_EQ(SafeArrayDestroy(m), DISP_E_ARRAYISLOCKED);
  ASSERT_EQ(SafeArrayUnaccessData(m), S_OK);
  EXPECT_EQ(SafeArrayUnaccessData(m), E_UNEXPECTED);
  EXPECT_EQ(SafeArrayDestroy(m), S_OK);
}

TEST(SafeArray, VartypeAndFeatures) {
  struct {
    VARTYPE vt;
    USHORT feature;
    UINT size;
  } cases[] = {
      {VT_BSTR, FADF_BSTR, sizeof(BSTR)},
      {VT_VARIANT, FADF_VARIANT, sizeof(VARIANT)},
      {VT_UNKNOWN, FADF_UNKNOWN, sizeof(void*)},
      {VT_DISPATCH, FADF_DISPATCH, sizeof(void*)},
      {VT_UI1, 0, 1},
      {VT_R8, 0, 8},
      {VT_DECIMAL, 0, sizeof(DECIMAL)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.vt);
    SAFEARRAY* sa = SafeArrayCreateVector(c.vt, 0, 2);
    ASSERT_NE(sa, nullptr);
    VARTYPE vt = 0;
    ASSERT_EQ(SafeArrayGetVartype(sa, &vt), S_OK);
    EXPECT_EQ(vt, c.vt);
    // Masks out the other feature bits, which may be set for reasons not tested here.
    EXPECT_EQ(sa->fFeatures & (FADF_BSTR | FADF_VARIANT | FADF_UNKNOWN | FADF_DISPATCH), c.feature);
    EXPECT_EQ(SafeArrayGetElemsize(sa), c.size);
    SAFEARRAY* copy = nullptr;
    ASSERT_EQ(SafeArrayCopy(sa, &copy), S_OK);
    ASSERT_EQ(SafeArrayGetVartype(copy, &vt), S_OK);
    EXPECT_EQ(vt, c.vt);
    SafeArrayDestroy(copy);
    SafeArrayDestroy(sa);
  }
  // The bound itself is valid, so the refusals below come from the type or from the dimension
  // count of 0.
  SAFEARRAYBOUND b = {1, 0};
  EXPECT_EQ(SafeArrayCreate(VT_EMPTY, 1, &b), nullptr);
  EXPECT_EQ(SafeArrayCreate(VT_I4 | VT_BYREF, 1, &b), nullptr);
  EXPECT_EQ(SafeArrayCreate(VT_I4, 0, &b), nullptr);
  EXPECT_EQ(SafeArrayGetDim(nullptr), 0u);
  EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);
}

TEST(SafeArray, ElementCountsThatOverflowAreRefused) {
  SAFEARRAYBOUND huge[] = {{0xFFFFFFFFu, 0}, {0xFFFFFFFFu, 0}, {0xFFFFFFFFu, 0}};
  EXPECT_EQ(SafeArrayCreate(VT_VARIANT, 3, huge), nullptr);
  // (2^32 - 1) squared times 8 bytes is close to 2^67, too much even for a 64-bit size.
  EXPECT_EQ(SafeArrayCreate(VT_I8, 2, huge), nullptr);
  SAFEARRAY* empty = SafeArrayCreateVector(VT_BSTR, 0, 0);
  ASSERT_NE(empty, nullptr);
  LONG hi = 0;
  ASSERT_EQ(SafeArrayGetUBound(empty, 1, &hi), S_OK);
  // With no elements the upper bound is the lower bound plus 0 minus 1.
  EXPECT_EQ(hi, -1);
  SafeArrayDestroy(empty);
}

// Run under AddressSanitizer: a string not freed, or freed twice, fails the test.
TEST(SafeArray, StringElementsAreCopiedAndFreed) {
  SAFEARRAY* sa = SafeArrayCreateVector(VT_BSTR, 0, 3);
  BSTR text = SysAllocString(u"one");
  LONG i = 0;
  // For strings the BSTR itself is passed, not its address as with numbers.
  ASSERT_EQ(SafeArrayPutElement(sa, &i, text), S_OK);
  ASSERT_EQ(SafeArrayPutElement(sa, &i, text), S_OK);  // replaces (and frees) the first copy
  i = 2;
  ASSERT_EQ(SafeArrayPutElement(sa, &i, nullptr), S_OK);
  SysFreeString(text);
  BSTR got = nullptr;
  i = 0;
  ASSERT_EQ(SafeArrayGetElement(sa, &i, &got), S_OK);
  EXPECT_EQ(std::u16string(got), u"one");
  SysFreeString(got);
  SAFEARRAY* copy = nullptr;
  ASSERT_EQ(SafeArrayCopy(sa, &copy), S_OK);
  // The copy must have strings of its own, as it is read after the source is gone.
  EXPECT_EQ(SafeArrayDestroy(sa), S_OK);
  ASSERT_EQ(SafeArrayGetElement(copy, &i, &got), S_OK);
  EXPECT_EQ(std::u16string(got), u"one");
  SysFreeString(got);
  EXPECT_EQ(SafeArrayDestroy(copy), S_OK);
}

TEST(SafeArray, InterfaceAndVariantElementsAreReleased) {
  CountedUnknown a, b;
  SAFEARRAY* sa = SafeArrayCreateVector(VT_UNKNOWN, 0, 2);
  LONG i = 0;
  ASSERT_EQ(SafeArrayPutElement(sa, &i, static_cast<IUnknown*>(&a)), S_OK);
  i = 1;
  ASSERT_EQ(SafeArrayPutElement(sa, &i, static_cast<IUnknown*>(&a)), S_OK);
  ASSERT_EQ(SafeArrayPutElement(sa, &i, static_cast<IUnknown*>(&b)), S_OK);  // a released once
  // Each object has its own initial reference plus one from the slot that still holds it.
  EXPECT_EQ(a.refs, 2u);
  EXPECT_EQ(b.refs, 2u);
  IUnknown* got = nullptr;
  ASSERT_EQ(SafeArrayGetElement(sa, &i, &got), S_OK);
  EXPECT_EQ(got, &b);
  EXPECT_EQ(b.refs, 3u);
  got->Release();
  SAFEARRAY* copy = nullptr;
  ASSERT_EQ(SafeArrayCopy(sa, &copy), S_OK);
  EXPECT_EQ(a.refs, 3u);
  SafeArrayDestroy(copy);
  SafeArrayDestroy(sa);
  EXPECT_EQ(a.refs, 1u);
  EXPECT_EQ(b.refs, 1u);

  SAFEARRAY* vars = SafeArrayCreateVector(VT_VARIANT, 0, 2);
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_UNKNOWN;
  v.punkVal = &a;
  i = 0;
  ASSERT_EQ(SafeArrayPutElement(vars, &i, &v), S_OK);
  // v took no reference to a, so its pointer can simply be overwritten; the array holds its own,
  // counted in the check below.
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(u"kept");
  i = 1;
  ASSERT_EQ(SafeArrayPutElement(vars, &i, &v), S_OK);
  VariantClear(&v);
  EXPECT_EQ(a.refs, 2u);
  VARIANT out;
  ASSERT_EQ(SafeArrayGetElement(vars, &i, &out), S_OK);
  EXPECT_EQ(std::u16string(out.bstrVal), u"kept");
  VariantClear(&out);
  SafeArrayDestroy(vars);
  EXPECT_EQ(a.refs, 1u);
}
