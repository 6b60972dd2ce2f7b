/*
 * Checks the conversion between byte blocks and VARIANTs in both directions. The round trips build
 * a VARIANT by hand or through BytesToVariant or AdoptBytesAsVariant, read it back with
 * VariantToBytes and compare the copy with literal bytes. VariantHolder owns the VARIANT and Bytes
 * owns the copy, so a test that an ASSERT ends early still frees both. Several refusal cases put
 * known values into the outputs first, which shows whether a failing call wrote to them.
 */
#include "base/byte_variant.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

struct VariantHolder {
  VARIANT v;
  VariantHolder() { VariantInit(&v); }
  ~VariantHolder() { VariantClear(&v); }
};

// Owns one VariantToBytes result, a malloc block. Use a new one for each successful call: a second
// result written into the same object would lose the first block.
struct Bytes {
  BYTE* data = nullptr;
  DWORD count = 0;
  ~Bytes() { std::free(data); }
  std::vector<BYTE> vector() const { return std::vector<BYTE>(data, data + count); }
};

SAFEARRAY* MakeArray(VARTYPE vt, LONG lower, ULONG count) {
  // The bound takes the element count first and the lower bound second, the reverse of this
  // function's parameters.
  SAFEARRAYBOUND bound{count, lower};
  return SafeArrayCreate(vt, 1, &bound);
}

TEST(ByteVariant, BytesToVariantMakesAZeroBasedByteArray) {
  const BYTE source[] = {1, 2, 250};
  VariantHolder holder;
  ASSERT_TRUE(BytesToVariant(source, 3, &holder.v));
  EXPECT_EQ(holder.v.vt, VT_ARRAY | VT_UI1);
  // Starts at -1 so that reading 0 proves the call stored a bound.
  LONG lower = -1;
  SafeArrayGetLBound(holder.v.parray, 1, &lower);
  EXPECT_EQ(lower, 0);
  Bytes out;
  ASSERT_TRUE(VariantToBytes(&holder.v, &out.data, &out.count));
  EXPECT_EQ(out.vector(), (std::vector<BYTE>{1, 2, 250}));
  // One past the count of 3: the copy is followed by a zero that the count leaves out.
  EXPECT_EQ(out.data[3], 0);
}

TEST(ByteVariant, BytesToVariantRefusesNothingToStore) {
  const BYTE source[] = {1};
  VARIANT v;
  // The type and value are set by hand so the checks below can tell that a refused call left the
  // target alone.
  v.vt = VT_I4;
  v.lVal = 77;
  EXPECT_FALSE(BytesToVariant(source, 0, &v));
  EXPECT_FALSE(BytesToVariant(source, -1, &v));
  EXPECT_FALSE(BytesToVariant(nullptr, 1, &v));
  EXPECT_EQ(v.vt, VT_I4);
  EXPECT_EQ(v.lVal, 77);
}

// The array owns the adopted block: it reads back as given, and clearing the
// variant frees it (ASan reports a leak or a double free otherwise).
TEST(ByteVariant, AnAdoptedBlockBecomesTheArraysData) {
  auto* block = static_cast<BYTE*>(std::malloc(4));
  const BYTE source[] = {9, 0, 255, 7};
  std::memcpy(block, source, 4);
  VariantHolder holder;
  ASSERT_TRUE(AdoptBytesAsVariant(block, 4, &holder.v));
  EXPECT_EQ(holder.v.parray->pvData, block);
  Bytes out;
  ASSERT_TRUE(VariantToBytes(&holder.v, &out.data, &out.count));
  EXPECT_EQ(out.vector(), (std::vector<BYTE>{9, 0, 255, 7}));

  VARIANT untouched;
  untouched.vt = VT_I4;
  // The block already belongs to the holder's array here. A refused call must leave it alone,
  // since clearing the holder frees it.
  EXPECT_FALSE(AdoptBytesAsVariant(block, 0, &untouched));
  EXPECT_FALSE(AdoptBytesAsVariant(nullptr, 4, &untouched));
  EXPECT_EQ(untouched.vt, VT_I4);
}

TEST(ByteVariant, AnUnfilledArrayHasTheCountAskedFor) {
  for (size_t count : {size_t{0}, size_t{1}, size_t{1} << 20}) {
    SAFEARRAY* array = UnfilledByteArray(count);
    ASSERT_NE(array, nullptr);
    // A count of 0 gives an upper bound of -1, so the start value has to be something else, here
    // -2.
    LONG upper = -2;
    SafeArrayGetUBound(array, 1, &upper);
    EXPECT_EQ(upper, static_cast<LONG>(count) - 1);
    if (count) static_cast<BYTE*>(array->pvData)[count - 1] = 1;  // writable to its end
    SafeArrayDestroy(array);
  }
  // 2^33 does not fit the 32-bit element count of a SAFEARRAYBOUND; cut to 32 bits it would be 0
  // and pass for an empty array.
  EXPECT_EQ(UnfilledByteArray(size_t{1} << 33), nullptr);
}

TEST(ByteVariant, BstrGivesItsUtf16Bytes) {
  VariantHolder holder;
  holder.v.vt = VT_BSTR;
  holder.v.bstrVal = SysAllocString(u"AB");
  Bytes out;
  ASSERT_TRUE(VariantToBytes(&holder.v, &out.data, &out.count));
  EXPECT_EQ(out.vector(), (std::vector<BYTE>{0x41, 0x00, 0x42, 0x00}));
  EXPECT_EQ(out.data[4], 0);
  // Freed by hand because the next line overwrites the only pointer to it; the holder frees the
  // second string.
  SysFreeString(holder.v.bstrVal);
  holder.v.bstrVal = SysAllocString(u"\u20AC");
  Bytes euro;
  ASSERT_TRUE(VariantToBytes(&holder.v, &euro.data, &euro.count));
  EXPECT_EQ(euro.vector(), (std::vector<BYTE>{0xAC, 0x20}));
}

TEST(ByteVariant, ArrayIsReadFromItsLowerBound) {
  VariantHolder holder;
  holder.v.vt = VT_ARRAY | VT_UI1;
  holder.v.parray = MakeArray(VT_UI1, 1, 3);
  ASSERT_NE(holder.v.parray, nullptr);
  BYTE values[] = {7, 8, 9};
  for (LONG i = 0; i < 3; ++i) {
    // SafeArrayPutElement takes indexes in the array's own bounds, so with a lower bound of 1 they
    // run from 1 to 3.
    LONG index = i + 1;
    ASSERT_EQ(SafeArrayPutElement(holder.v.parray, &index, &values[i]), S_OK);
  }
  Bytes out;
  ASSERT_TRUE(VariantToBytes(&holder.v, &out.data, &out.count));
  EXPECT_EQ(out.vector(), (std::vector<BYTE>{7, 8, 9}));

  // The same array through a reference to a VARIANT, and by reference.
  VARIANT ref;
  // A by-reference VARIANT owns nothing, so this one and byRef are plain VARIANTs that are never
  // cleared; the holder keeps the array.
  ref.vt = VT_BYREF | VT_VARIANT;
  ref.pvarVal = &holder.v;
  Bytes viaVariant;
  ASSERT_TRUE(VariantToBytes(&ref, &viaVariant.data, &viaVariant.count));
  EXPECT_EQ(viaVariant.vector(), (std::vector<BYTE>{7, 8, 9}));
  VARIANT byRef;
  byRef.vt = VT_BYREF | VT_ARRAY | VT_UI1;
  byRef.pparray = &holder.v.parray;
  Bytes viaRef;
  ASSERT_TRUE(VariantToBytes(&byRef, &viaRef.data, &viaRef.count));
  EXPECT_EQ(viaRef.vector(), (std::vector<BYTE>{7, 8, 9}));
}

TEST(ByteVariant, EmptyArrayGivesCountZero) {
  VariantHolder holder;
  holder.v.vt = VT_ARRAY | VT_UI1;
  holder.v.parray = MakeArray(VT_UI1, 0, 0);
  Bytes out;
  ASSERT_TRUE(VariantToBytes(&holder.v, &out.data, &out.count));
  EXPECT_EQ(out.count, 0u);
  // Even with no bytes there is a block, holding just the closing zero.
  ASSERT_NE(out.data, nullptr);
  EXPECT_EQ(out.data[0], 0);
}

// Arrays of wider elements are refused rather than read past their bytes.
TEST(ByteVariant, OtherTypesAreRefused) {
  const struct {
    const char* name;
    VARTYPE vt;
  } arrays[] = {{"VT_I4 elements", VT_I4}, {"VT_VARIANT elements", VT_VARIANT},
                {"VT_BSTR elements", VT_BSTR}, {"VT_I2 elements", VT_I2}};
  for (const auto& c : arrays) {
    VariantHolder holder;
    holder.v.vt = VT_ARRAY | c.vt;
    holder.v.parray = MakeArray(c.vt, 0, 4);
    ASSERT_NE(holder.v.parray, nullptr) << c.name;
    Bytes out;
    out.count = 5;
    EXPECT_FALSE(VariantToBytes(&holder.v, &out.data, &out.count)) << c.name;
    EXPECT_EQ(out.data, nullptr) << c.name;
    EXPECT_EQ(out.count, 0u) << c.name;
  }
  VARIANT v;
  v.vt = VT_I4;
  v.lVal = 3;
  Bytes out;
  EXPECT_FALSE(VariantToBytes(&v, &out.data, &out.count));
  v.vt = VT_ARRAY | VT_UI1;
  v.parray = nullptr;
  EXPECT_FALSE(VariantToBytes(&v, &out.data, &out.count));
  VARIANT inner;
  inner.vt = VT_BSTR;
  inner.bstrVal = nullptr;
  v.vt = VT_BYREF | VT_VARIANT;
  v.pvarVal = &inner;
  EXPECT_FALSE(VariantToBytes(&v, &out.data, &out.count));

  // The element type is right here and only the second dimension is wrong, so this checks the
  // dimension count by itself.
  SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 0}};
  VariantHolder twoDims;
  twoDims.v.vt = VT_ARRAY | VT_UI1;
  twoDims.v.parray = SafeArrayCreate(VT_UI1, 2, bounds);
  EXPECT_FALSE(VariantToBytes(&twoDims.v, &out.data, &out.count));
}

}  // namespace
