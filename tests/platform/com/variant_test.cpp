/*
 * Checks who owns what when variants are cleared and copied. Strings, interfaces and arrays held
 * by value are duplicated or referenced on copy and given up on clear, whereas a variant that only
 * refers to outside data owns nothing. The tests prove this by comparing pointers, by reading the
 * reference count of an object on the stack, and by using the original data after its copies are
 * gone.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/com/oleauto.h"
#include "tests/platform/com/counted_object.h"

using qp::test::CountedUnknown;

namespace {

// Returns a variant that owns a fresh string, so the caller has to clear it.
VARIANT Bstr(const char16_t* text) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(text);
  return v;
}

VARIANT Unknown(IUnknown* p) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_UNKNOWN;
  v.punkVal = p;
  // Takes the reference that VariantClear will later release. Without it, clearing would drop the
  // object's own reference.
  p->AddRef();
  return v;
}

}  // namespace

TEST(Variant, ClearFreesTheStringAndCopyDuplicatesIt) {
  VARIANT a = Bstr(u"text"), b;
  VariantInit(&b);
  ASSERT_EQ(VariantCopy(&b, &a), S_OK);
  EXPECT_EQ(b.vt, VT_BSTR);
  EXPECT_NE(b.bstrVal, a.bstrVal);
  EXPECT_EQ(std::u16string(b.bstrVal), u"text");
  // Copying into a variant that holds a string frees the old one (ASan).
  ASSERT_EQ(VariantCopy(&b, &a), S_OK);
  // Copying a variant onto itself must not free the string first, as that string is also the
  // source.
  EXPECT_EQ(VariantCopy(&a, &a), S_OK);
  EXPECT_EQ(VariantClear(&a), S_OK);
  EXPECT_EQ(a.vt, VT_EMPTY);
  EXPECT_EQ(VariantClear(&b), S_OK);
}

TEST(Variant, InterfacesAreReferencedAndReleased) {
  CountedUnknown obj;
  VARIANT a = Unknown(&obj), b;
  VariantInit(&b);
  ASSERT_EQ(VariantCopy(&b, &a), S_OK);
  // The object starts with one reference, and a and b hold one each.
  EXPECT_EQ(obj.refs, 3u);
  VariantClear(&a);
  VariantClear(&b);
  EXPECT_EQ(obj.refs, 1u);
}

TEST(Variant, ByrefOwnsNothingAndCopyIndDereferences) {
  CountedUnknown obj;
  IUnknown* p = &obj;
  BSTR s = SysAllocString(u"shared");
  LONG n = 42;
  VARIANT inner = Bstr(u"inner");
  // In each row ref points to a local variable, and expect is the type once the reference has been
  // followed.
  struct Case {
    VARTYPE vt;
    void* ref;
    VARTYPE expect;
  } cases[] = {
      {VT_I4 | VT_BYREF, &n, VT_I4},
      {VT_BSTR | VT_BYREF, &s, VT_BSTR},
      {VT_UNKNOWN | VT_BYREF, &p, VT_UNKNOWN},
      {VT_VARIANT | VT_BYREF, &inner, VT_BSTR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vt);
    VARIANT ref, copy, ind;
    VariantInit(&ref);
    VariantInit(&copy);
    VariantInit(&ind);
    ref.vt = c.vt;
    ref.byref = c.ref;
    ASSERT_EQ(VariantCopy(&copy, &ref), S_OK);  // the reference itself
    EXPECT_EQ(copy.vt, c.vt);
    EXPECT_EQ(copy.byref, c.ref);
    ASSERT_EQ(VariantCopyInd(&ind, &ref), S_OK);
    EXPECT_EQ(ind.vt, c.expect);
    EXPECT_EQ(VariantClear(&copy), S_OK);
    EXPECT_EQ(VariantClear(&ind), S_OK);
    // In place: the reference becomes an owned value.
    ASSERT_EQ(VariantCopyInd(&ref, &ref), S_OK);
    EXPECT_EQ(ref.vt, c.expect);
    if (c.expect == VT_BSTR) {
      EXPECT_NE(ref.bstrVal, s);
    }
    VariantClear(&ref);
  }
  EXPECT_EQ(obj.refs, 1u);
  EXPECT_EQ(std::u16string(s), u"shared");
  EXPECT_EQ(n, 42);
  SysFreeString(s);
  VariantClear(&inner);
}

TEST(Variant, ArraysAreCopiedAndDestroyed) {
  SAFEARRAY* sa = SafeArrayCreateVector(VT_BSTR, 0, 2);
  LONG i = 1;
  BSTR x = SysAllocString(u"x");
  ASSERT_EQ(SafeArrayPutElement(sa, &i, x), S_OK);
  // The array stored its own copy of the string, so x is still the caller's to free.
  SysFreeString(x);
  VARIANT a, b;
  VariantInit(&a);
  VariantInit(&b);
  a.vt = VT_ARRAY | VT_BSTR;
  a.parray = sa;
  ASSERT_EQ(VariantCopy(&b, &a), S_OK);
  // The copy has its own array, which is why both variants can be cleared at the end.
  ASSERT_NE(b.parray, sa);
  BSTR got = nullptr;
  ASSERT_EQ(SafeArrayGetElement(b.parray, &i, &got), S_OK);
  EXPECT_EQ(std::u16string(got), u"x");
  SysFreeString(got);
  // A locked array is not destroyed, and the variant keeps it.
  SafeArrayLock(sa);
  EXPECT_EQ(VariantClear(&a), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(a.vt, VT_ARRAY | VT_BSTR);
  SafeArrayUnlock(sa);
  EXPECT_EQ(VariantClear(&a), S_OK);
  EXPECT_EQ(VariantClear(&b), S_OK);
}

// Tags that no variant may carry: some are no variant type at all, others are valid types joined
// with flags that do not fit them. Only the tag is set, so the refusal must come before any value
// is used.
TEST(Variant, BadTypesAreRefused) {
  VARTYPE bad[] = {15,
                   VT_VARIANT,
                   VT_VOID,
                   VT_HRESULT,
                   VT_PTR,
                   VT_LPSTR,
                   VT_RECORD,
                   VT_EMPTY | VT_BYREF,
                   VT_NULL | VT_ARRAY,
                   VT_I4 | 0x1000,
                   VT_I4 | VT_RESERVED,
                   0x0FFF};
  for (VARTYPE vt : bad) {
    SCOPED_TRACE(vt);
    VARIANT v, d;
    VariantInit(&v);
    VariantInit(&d);
    v.vt = vt;
    EXPECT_EQ(VariantClear(&v), DISP_E_BADVARTYPE);
    EXPECT_EQ(VariantCopy(&d, &v), DISP_E_BADVARTYPE);
    // The destination stays empty, so the bad tag is not passed on by a failed copy.
    EXPECT_EQ(d.vt, VT_EMPTY);
  }
  EXPECT_EQ(VariantClear(nullptr), E_INVALIDARG);
}
