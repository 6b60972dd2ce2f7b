/*
 * Checks how VariantChangeType converts between variant types, which conversions it refuses and
 * with which error. Small builders make the source variants, and RunTable sends tables of cases
 * through the conversion and compares the outcome as text from Describe. The later tests work
 * without the table, because they look at what the table cannot show: conversion in place, a
 * destination that already holds a value, references, and the reference counts of objects.
 * Ownership runs through all of it: a string or array placed in a table row is freed by RunTable,
 * so a row can be run only once.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "platform/com/oleauto.h"
#include "tests/platform/com/counted_object.h"
#include "tests/support/test_support.h"

using qp::test::CountedUnknown;
using qp::test::U16;
using qp::test::U8;
using qp::test::ValueObject;

namespace {

// Zeroes the whole variant, not just the tag, so a type without a value set reads as zero or null.
// Make(VT_BSTR) is thus a null string, which one of the text cases uses.
VARIANT Make(VARTYPE vt) {
  VARIANT v;
  std::memset(&v, 0, sizeof v);
  v.vt = vt;
  return v;
}
VARIANT I1(int8_t x) {
  VARIANT v = Make(VT_I1);
  // CHAR can be signed or unsigned depending on the platform. Describe casts back to int8_t, so -5
  // prints as -5 either way.
  v.cVal = static_cast<CHAR>(x);
  return v;
}
VARIANT I4(LONG x) {
  VARIANT v = Make(VT_I4);
  v.lVal = x;
  return v;
}
VARIANT I8(LONGLONG x) {
  VARIANT v = Make(VT_I8);
  v.llVal = x;
  return v;
}
VARIANT UI8(ULONGLONG x) {
  VARIANT v = Make(VT_UI8);
  v.ullVal = x;
  return v;
}
VARIANT R4(float x) {
  VARIANT v = Make(VT_R4);
  v.fltVal = x;
  return v;
}
VARIANT R8(double x) {
  VARIANT v = Make(VT_R8);
  v.dblVal = x;
  return v;
}
VARIANT Date(double x) {
  VARIANT v = Make(VT_DATE);
  v.date = x;
  return v;
}
VARIANT Bool(bool x) {
  VARIANT v = Make(VT_BOOL);
  // VARIANT_TRUE is -1, not 1. That is why true turns into "I4 -1" and "BSTR '-1'" in the tables.
  v.boolVal = x ? VARIANT_TRUE : VARIANT_FALSE;
  return v;
}
VARIANT Error(SCODE x) {
  VARIANT v = Make(VT_ERROR);
  v.scode = x;
  return v;
}
// Allocates a new string that the returned variant owns; someone has to call VariantClear on it.
// The length is passed along, so an empty text gives an allocated empty string and not a null one.
VARIANT Str(const char* utf8) {
  VARIANT v = Make(VT_BSTR);
  std::u16string text = U16(utf8);
  v.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return v;
}

// to_chars writes the shortest digits that read back as the same double and adds no terminator, so
// the end pointer it returns sets the length. The 32 characters hold any double in this form.
std::string Real(double d) {
  char buf[32];
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, d).ptr);
}

// The type and value of a result, as "I4 42", "BSTR 'x'", "R8 1.5".
std::string Describe(const VARIANT& v) {
  switch (v.vt) {
    case VT_EMPTY: return "EMPTY";
    case VT_NULL: return "NULL";
    case VT_I1: return "I1 " + std::to_string(static_cast<int8_t>(v.cVal));
    case VT_I2: return "I2 " + std::to_string(v.iVal);
    case VT_I4: return "I4 " + std::to_string(v.lVal);
    case VT_INT: return "INT " + std::to_string(v.intVal);
    case VT_I8: return "I8 " + std::to_string(v.llVal);
    case VT_UI1: return "UI1 " + std::to_string(v.bVal);
    case VT_UI2: return "UI2 " + std::to_string(v.uiVal);
    case VT_UI4: return "UI4 " + std::to_string(v.ulVal);
    case VT_UINT: return "UINT " + std::to_string(v.uintVal);
    case VT_UI8: return "UI8 " + std::to_string(v.ullVal);
    case VT_R4: return "R4 " + Real(v.fltVal);
    case VT_R8: return "R8 " + Real(v.dblVal);
    case VT_DATE: return "DATE " + Real(v.date);
    case VT_BOOL: return "BOOL " + std::to_string(v.boolVal);
    case VT_ERROR: return "ERROR " + std::to_string(v.scode);
    // Takes the length from the BSTR and not from a terminator, so characters after an embedded
    // null would show up in a comparison.
    case VT_BSTR: return "BSTR '" + U8(std::u16string(v.bstrVal, SysStringLen(v.bstrVal))) + "'";
    // Types without their own line print only their tag, and their value is never read. RunTable
    // needs this, as it also describes sources such as arrays and VT_VOID.
    default: return "vt " + std::to_string(v.vt);
  }
}

// One table row. The row owns src until RunTable clears it. The result stays null for conversions
// that fail, and flags comes last with a default so that most rows can leave it out.
struct Case {
  VARIANT src;
  VARTYPE vt;
  HRESULT hr;
  const char* result;  // Describe() of the result when hr is S_OK
  USHORT flags = 0;
};

void RunTable(Case* cases, size_t count) {
  for (size_t k = 0; k < count; ++k) {
    Case& c = cases[k];
    // Describes the source before converting it, so a failure names the row and its input.
    SCOPED_TRACE("case " + std::to_string(k) + ": " + Describe(c.src) + " to vt " + std::to_string(c.vt));
    VARIANT dest;
    VariantInit(&dest);
    HRESULT hr = VariantChangeType(&dest, &c.src, c.flags, c.vt);
    EXPECT_EQ(hr, c.hr);
    if (hr == S_OK) {
      EXPECT_EQ(Describe(dest), c.result);
    } else {
      // The destination started out empty, so this shows that a failed conversion stored nothing
      // in it.
      EXPECT_EQ(dest.vt, VT_EMPTY);
    }
    VariantClear(&dest);
    // Frees the row's string or array. The source is cleared only now, since the conversion must
    // leave it usable.
    VariantClear(&c.src);
  }
}

constexpr HRESULT OVERFLOW_ = DISP_E_OVERFLOW;
constexpr HRESULT MISMATCH = DISP_E_TYPEMISMATCH;

}  // namespace

// Covers conversions among integers, reals, dates and booleans, with values on both sides of each
// limit. The range is checked after rounding: 255.5 goes to 256 and overflows a byte, 254.5 goes
// to the even 254 and fits, -0.5 becomes 0, and -0.6 becomes -1 and is refused.
TEST(VariantChange, Numbers) {
  // A few rows look odd at first. The largest unsigned 64-bit number has no exact double, so it
  // comes out one higher, as 2 to the power of 64. True becomes 255 in a byte because its -1 is
  // cut to the low bits, whereas the integer -1 overflows an unsigned target. NaN counts as an
  // overflow, and 0.1 is true because any non-zero number is, with no rounding first.
  Case cases[] = {
      {I4(255), VT_UI1, S_OK, "UI1 255"},
      {I4(256), VT_UI1, OVERFLOW_, nullptr},
      {I4(-1), VT_UI4, OVERFLOW_, nullptr},
      {I4(-128), VT_I1, S_OK, "I1 -128"},
      {I4(-129), VT_I1, OVERFLOW_, nullptr},
      {I4(40000), VT_I2, OVERFLOW_, nullptr},
      {I4(-7), VT_INT, S_OK, "INT -7"},
      {I1(-5), VT_I8, S_OK, "I8 -5"},
      {I8(INT64_MIN), VT_I4, OVERFLOW_, nullptr},
      {UI8(UINT64_MAX), VT_I8, OVERFLOW_, nullptr},
      {UI8(UINT64_MAX), VT_R8, S_OK, "R8 18446744073709551616"},
      {I4(3), VT_DATE, S_OK, "DATE 3"},
      {I4(3000000), VT_DATE, OVERFLOW_, nullptr},
      {I4(7), VT_R4, S_OK, "R4 7"},
      // Reals round half to even.
      {R8(2.5), VT_I4, S_OK, "I4 2"},
      {R8(3.5), VT_I4, S_OK, "I4 4"},
      {R8(-2.5), VT_I4, S_OK, "I4 -2"},
      {R8(2.5000001), VT_I4, S_OK, "I4 3"},
      {R8(-0.5), VT_UI1, S_OK, "UI1 0"},
      {R8(254.5), VT_UI1, S_OK, "UI1 254"},
      {R8(255.5), VT_UI1, OVERFLOW_, nullptr},
      {R8(-0.6), VT_UI1, OVERFLOW_, nullptr},
      {R8(2147483647.4), VT_I4, S_OK, "I4 2147483647"},
      {R8(2147483647.5), VT_I4, OVERFLOW_, nullptr},
      {R8(9.3e18), VT_I8, OVERFLOW_, nullptr},
      {R8(-9223372036854775808.0), VT_I8, S_OK, "I8 -9223372036854775808"},
      {R8(std::nan("")), VT_I4, OVERFLOW_, nullptr},
      {R8(1e39), VT_R4, OVERFLOW_, nullptr},
      {R8(0.25), VT_R4, S_OK, "R4 0.25"},
      {R8(0), VT_BOOL, S_OK, "BOOL 0"},
      {R8(0.1), VT_BOOL, S_OK, "BOOL -1"},
      {R8(1e7), VT_DATE, OVERFLOW_, nullptr},
      {Date(2.5), VT_I4, S_OK, "I4 2"},
      {Date(1.75), VT_R8, S_OK, "R8 1.75"},
      {Bool(true), VT_I4, S_OK, "I4 -1"},
      {Bool(true), VT_UI1, S_OK, "UI1 255"},
      {Bool(true), VT_R8, S_OK, "R8 -1"},
      {Bool(false), VT_UI2, S_OK, "UI2 0"},
      {I4(2), VT_BOOL, S_OK, "BOOL -1"},
  };
  RunTable(cases, std::size(cases));
}

// Blanks and tabs around a number are ignored, but what remains must be a number in full: "1.5x",
// "1e" and "." are type mismatches, not overflows. Text that is a number but too large for the
// target is an overflow.
TEST(VariantChange, TextToNumbers) {
  // The 64-bit rows demand exact integers. 18446744073709551615 would lose its last digits on a
  // way through a double, and 9223372036854775808 is just one more than a signed 64-bit integer
  // can hold. Too small an exponent, as in 1e-400, gives 0, while 1e400 overflows. "True" is
  // understood only when the target is a boolean.
  Case cases[] = {
      {Str(" 42 "), VT_I4, S_OK, "I4 42"},
      {Str("\t+7\t"), VT_I2, S_OK, "I2 7"},
      {Str("-1"), VT_UI4, OVERFLOW_, nullptr},
      {Str("1.5"), VT_R8, S_OK, "R8 1.5"},
      {Str("-.25"), VT_R8, S_OK, "R8 -0.25"},
      {Str("2.5"), VT_I4, S_OK, "I4 2"},
      {Str("1e3"), VT_I2, S_OK, "I2 1000"},
      {Str("1.5E+2"), VT_UI1, S_OK, "UI1 150"},
      {Str("18446744073709551615"), VT_UI8, S_OK, "UI8 18446744073709551615"},
      {Str("9223372036854775808"), VT_I8, OVERFLOW_, nullptr},
      {Str("-9223372036854775808"), VT_I8, S_OK, "I8 -9223372036854775808"},
      {Str("99999999999999999999"), VT_I8, OVERFLOW_, nullptr},
      {Str("1e400"), VT_R8, OVERFLOW_, nullptr},
      {Str("1e-400"), VT_R8, S_OK, "R8 0"},
      {Str("70000"), VT_I2, OVERFLOW_, nullptr},
      {Str("1.5x"), VT_R8, MISMATCH, nullptr},
      {Str("1e"), VT_R8, MISMATCH, nullptr},
      {Str("."), VT_R8, MISMATCH, nullptr},
      {Str(""), VT_I4, MISMATCH, nullptr},
      {Str("   "), VT_I4, MISMATCH, nullptr},
      {Str("abc"), VT_I4, MISMATCH, nullptr},
      {Str("True"), VT_I4, MISMATCH, nullptr},
      {Make(VT_BSTR), VT_I4, MISMATCH, nullptr},  // a null BSTR reads as ""
      // Booleans from text: the words in any case, or a number.
      {Str("True"), VT_BOOL, S_OK, "BOOL -1"},
      {Str(" fALSE "), VT_BOOL, S_OK, "BOOL 0"},
      {Str("0"), VT_BOOL, S_OK, "BOOL 0"},
      {Str("-2.5"), VT_BOOL, S_OK, "BOOL -1"},
      {Str("yes"), VT_BOOL, MISMATCH, nullptr},
  };
  RunTable(cases, std::size(cases));
}

// Doubles are written with up to 15 significant digits and floats with up to 7, so a third prints
// as 15 or 7 threes and 0.1f as plain 0.1. A number that needs more than 15 digits before the
// point changes to exponent form: 123456789012345 stays as it is and 1e15 becomes 1E+15. Negative
// zero loses its sign.
TEST(VariantChange, NumbersToText) {
  Case cases[] = {
      {I4(-42), VT_BSTR, S_OK, "BSTR '-42'"},
      {I1(-5), VT_BSTR, S_OK, "BSTR '-5'"},
      {UI8(UINT64_MAX), VT_BSTR, S_OK, "BSTR '18446744073709551615'"},
      {R8(1.5), VT_BSTR, S_OK, "BSTR '1.5'"},
      {R8(0.1), VT_BSTR, S_OK, "BSTR '0.1'"},
      {R8(-0.0), VT_BSTR, S_OK, "BSTR '0'"},
      {R8(1.0 / 3), VT_BSTR, S_OK, "BSTR '0.333333333333333'"},
      {R8(123456789012345.0), VT_BSTR, S_OK, "BSTR '123456789012345'"},
      {R8(1e15), VT_BSTR, S_OK, "BSTR '1E+15'"},
      {R8(1e20), VT_BSTR, S_OK, "BSTR '1E+20'"},
      {R8(0.00001), VT_BSTR, S_OK, "BSTR '1E-05'"},
      {R4(0.1f), VT_BSTR, S_OK, "BSTR '0.1'"},
      {R4(1.0f / 3), VT_BSTR, S_OK, "BSTR '0.3333333'"},
      {Bool(true), VT_BSTR, S_OK, "BSTR '-1'"},
      {Bool(false), VT_BSTR, S_OK, "BSTR '0'"},
      {Bool(true), VT_BSTR, S_OK, "BSTR 'True'", VARIANT_ALPHABOOL},
      {Bool(false), VT_BSTR, S_OK, "BSTR 'False'", VARIANT_ALPHABOOL},
  };
  RunTable(cases, std::size(cases));
}

// A date counts days from 30 December 1899, so 2 is 1/1/1900 and 61 is 3/1/1900. The fraction is
// the time of day, and 0.75 means 18:00. Before day 0 the fraction still counts forward: -1.25 is
// day -1, 12/29/1899, plus a quarter of a day, 6:00 AM.
TEST(VariantChange, Dates) {
  // In text, the time is left out when the fraction is 0, and the date is left out when the day is
  // 0, so 0 itself prints as midnight. Reading takes month/day/year or year-month-day, with a
  // 12-hour or 24-hour clock. Days and months that do not exist, two-digit years, a "T" between
  // date and time, and 13 with PM are all mismatches.
  Case cases[] = {
      {Date(45000.5), VT_BSTR, S_OK, "BSTR '3/15/2023 12:00:00 PM'"},
      {Date(2), VT_BSTR, S_OK, "BSTR '1/1/1900'"},
      {Date(0.25), VT_BSTR, S_OK, "BSTR '6:00:00 AM'"},
      {Date(0), VT_BSTR, S_OK, "BSTR '12:00:00 AM'"},
      {Date(-1.25), VT_BSTR, S_OK, "BSTR '12/29/1899 6:00:00 AM'"},
      {Date(46383 + 13.0 / 24 + 5.0 / 1440 + 9.0 / 86400), VT_BSTR, S_OK, "BSTR '12/27/2026 1:05:09 PM'"},
      {Date(3e6), VT_BSTR, OVERFLOW_, nullptr},
      {Str("1/1/1900"), VT_DATE, S_OK, "DATE 2"},
      {Str(" 3/1/1900 6:00 pm "), VT_DATE, S_OK, "DATE 61.75"},
      {Str("12/29/1899 6:00:00 AM"), VT_DATE, S_OK, "DATE -1.25"},
      {Str("12:00:00 AM"), VT_DATE, S_OK, "DATE 0"},
      {Str("6:00:00 AM"), VT_DATE, S_OK, "DATE 0.25"},
      {Str("18:00"), VT_DATE, S_OK, "DATE 0.75"},
      {Str("2026-12-27"), VT_DATE, S_OK, "DATE 46383"},
      {Str("1900-03-01 18:00"), VT_DATE, S_OK, "DATE 61.75"},
      {Str("1900-01-01 06:00:00"), VT_DATE, S_OK, "DATE 2.25"},
      {Str("2/30/2000"), VT_DATE, MISMATCH, nullptr},
      {Str("13/1/2000"), VT_DATE, MISMATCH, nullptr},
      {Str("1/1/99"), VT_DATE, MISMATCH, nullptr},
      {Str("2026-12-27T10:00"), VT_DATE, MISMATCH, nullptr},
      {Str("13:00 PM"), VT_DATE, MISMATCH, nullptr},
      {Str("25:00"), VT_DATE, MISMATCH, nullptr},
      {Str("tomorrow"), VT_DATE, MISMATCH, nullptr},
  };
  RunTable(cases, std::size(cases));
}

TEST(VariantChange, EmptyNullErrorAndTypes) {
  SAFEARRAY* sa = SafeArrayCreateVector(VT_I4, 0, 1);
  VARIANT array = Make(VT_ARRAY | VT_I4);
  // The row below copies this variant bit by bit, so both point to the same array. RunTable
  // destroys it through the row, and array itself must not be cleared afterwards.
  array.parray = sa;
  // Empty converts to the zero value of the target, but null converts only to null or empty. An
  // error code converts only to itself; -2147352572 is DISP_E_PARAMNOTFOUND read as a signed
  // number. The last rows separate two failures: a real type with no conversion is a mismatch,
  // while a tag that no variant may carry is a bad type, whether it is the source or the target.
  Case cases[] = {
      {Make(VT_EMPTY), VT_I4, S_OK, "I4 0"},
      {Make(VT_EMPTY), VT_BSTR, S_OK, "BSTR ''"},
      {Make(VT_EMPTY), VT_BOOL, S_OK, "BOOL 0"},
      {Make(VT_EMPTY), VT_NULL, S_OK, "NULL"},
      {Make(VT_NULL), VT_NULL, S_OK, "NULL"},
      {Make(VT_NULL), VT_EMPTY, S_OK, "EMPTY"},
      {Make(VT_NULL), VT_I4, MISMATCH, nullptr},
      {Make(VT_NULL), VT_BSTR, MISMATCH, nullptr},
      {I4(1), VT_NULL, MISMATCH, nullptr},
      {Str("x"), VT_EMPTY, S_OK, "EMPTY"},
      {Error(DISP_E_PARAMNOTFOUND), VT_ERROR, S_OK, "ERROR -2147352572"},
      {Error(DISP_E_PARAMNOTFOUND), VT_I4, MISMATCH, nullptr},
      {Error(DISP_E_PARAMNOTFOUND), VT_BSTR, MISMATCH, nullptr},
      {I4(1), VT_ERROR, MISMATCH, nullptr},
      {I4(1), VT_CY, MISMATCH, nullptr},
      {I4(1), VT_I4 | VT_BYREF, MISMATCH, nullptr},
      {I4(1), VT_I4 | VT_ARRAY, MISMATCH, nullptr},
      {array, VT_I4, MISMATCH, nullptr},
      {I4(1), 15, DISP_E_BADVARTYPE, nullptr},
      {I4(1), VT_VOID, DISP_E_BADVARTYPE, nullptr},
      {Make(VT_VOID), VT_I4, DISP_E_BADVARTYPE, nullptr},
  };
  RunTable(cases, std::size(cases));
}

TEST(VariantChange, InPlaceAndDestKeptOnFailure) {
  VARIANT v = Str("12");
  // Source and destination are the same variant, so the string must be read in full before it is
  // freed to make room for the number.
  ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_I4), S_OK);
  EXPECT_EQ(Describe(v), "I4 12");
  ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_BSTR), S_OK);
  EXPECT_EQ(Describe(v), "BSTR '12'");
  ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_BSTR), S_OK);  // same type
  EXPECT_EQ(Describe(v), "BSTR '12'");
  // A failed conversion leaves both source and destination as they were.
  VARIANT bad = Str("x");
  // Unlike in RunTable, the destination already holds a string here. It may be released only once
  // the conversion has succeeded.
  EXPECT_EQ(VariantChangeType(&v, &bad, 0, VT_I4), MISMATCH);
  EXPECT_EQ(Describe(v), "BSTR '12'");
  EXPECT_EQ(VariantChangeType(&bad, &bad, 0, VT_I4), MISMATCH);
  EXPECT_EQ(Describe(bad), "BSTR 'x'");
  VariantClear(&bad);
  VariantClear(&v);
}

TEST(VariantChange, ByrefSourcesAreDereferenced) {
  LONG n = 5;
  BSTR s = SysAllocString(u"2.5");
  VARIANT inner = Bool(true);
  // A variant that refers to n, and the last case refers to this variant in turn. The conversion
  // has to follow both steps to reach 5.
  VARIANT innerRef = Make(VT_I4 | VT_BYREF);
  innerRef.plVal = &n;
  struct {
    VARTYPE vt;
    void* ref;
    VARTYPE to;
    const char* result;
  } cases[] = {
      {VT_I4 | VT_BYREF, &n, VT_BSTR, "BSTR '5'"},       {VT_BSTR | VT_BYREF, &s, VT_R8, "R8 2.5"},
      {VT_BSTR | VT_BYREF, &s, VT_BSTR, "BSTR '2.5'"},   {VT_VARIANT | VT_BYREF, &inner, VT_I2, "I2 -1"},
      {VT_VARIANT | VT_BYREF, &innerRef, VT_R8, "R8 5"},
  };
  for (const auto& c : cases) {
    VARIANT ref = Make(c.vt);
    ref.byref = c.ref;
    VARIANT dest;
    VariantInit(&dest);
    ASSERT_EQ(VariantChangeType(&dest, &ref, 0, c.to), S_OK);
    EXPECT_EQ(Describe(dest), c.result);
    if (dest.vt == VT_BSTR) {
      // Even with an unchanged type the result must be a new string. If it were s itself, clearing
      // dest would free the string that the other cases still use.
      EXPECT_NE(dest.bstrVal, s);
    }
    VariantClear(&dest);
    // In place, the reference is replaced by the converted value.
    ASSERT_EQ(VariantChangeType(&ref, &ref, 0, c.to), S_OK);
    EXPECT_EQ(Describe(ref), c.result);
    VariantClear(&ref);
  }
  EXPECT_EQ(n, 5);
  EXPECT_EQ(std::u16string(s), u"2.5");
  SysFreeString(s);
}

TEST(VariantChange, ObjectsGiveTheirDefaultValueOrAnInterface) {
  ValueObject obj;
  obj.value = Str("41.5");
  VARIANT src = Make(VT_DISPATCH);
  // The pointer is stored without AddRef, so src does not own a reference and must never be
  // cleared.
  src.pdispVal = &obj;
  VARIANT dest;
  VariantInit(&dest);
  // Two steps: the object is invoked once for its default value, the text "41.5", and that text is
  // then converted to a real.
  ASSERT_EQ(VariantChangeType(&dest, &src, 0, VT_R8), S_OK);
  EXPECT_EQ(Describe(dest), "R8 41.5");
  EXPECT_EQ(obj.invokes, 1);
  // The flag forbids asking for the default value. The unchanged count below shows that the object
  // was not even called.
  EXPECT_EQ(VariantChangeType(&dest, &src, VARIANT_NOVALUEPROP, VT_R8), MISMATCH);
  EXPECT_EQ(obj.invokes, 1);

  ASSERT_EQ(VariantChangeType(&dest, &src, 0, VT_UNKNOWN), S_OK);
  EXPECT_EQ(dest.vt, VT_UNKNOWN);
  EXPECT_EQ(dest.punkVal, static_cast<IUnknown*>(&obj));
  // One reference is the object's own and one belongs to dest. The conversion to VT_DISPATCH below
  // adds a third for back.
  EXPECT_EQ(obj.refs, 2u);
  VARIANT back;
  VariantInit(&back);
  ASSERT_EQ(VariantChangeType(&back, &dest, 0, VT_DISPATCH), S_OK);
  EXPECT_EQ(back.pdispVal, &obj);
  EXPECT_EQ(obj.refs, 3u);
  VariantClear(&back);
  VariantClear(&dest);
  EXPECT_EQ(obj.refs, 1u);

  // An object without IDispatch has no value and no dispatch interface.
  CountedUnknown plain;
  VARIANT unk = Make(VT_UNKNOWN);
  unk.punkVal = &plain;
  // The two failures differ: asking for an interface that is not there gives E_NOINTERFACE, while
  // asking for a value gives a type mismatch. The count afterwards shows that neither attempt kept
  // a reference.
  EXPECT_EQ(VariantChangeType(&dest, &unk, 0, VT_DISPATCH), E_NOINTERFACE);
  EXPECT_EQ(VariantChangeType(&dest, &unk, 0, VT_I4), MISMATCH);
  EXPECT_EQ(plain.refs, 1u);
}
