// OLE Automation data types: BSTR, VARIANT, SAFEARRAY, dispatch parameters,
// and the functions hosts and the component use on them.
#pragma once

#include "platform/com/unknown.h"

// Variant types.
enum VARENUM : VARTYPE {
  VT_EMPTY = 0, VT_NULL = 1, VT_I2 = 2, VT_I4 = 3, VT_R4 = 4, VT_R8 = 5, VT_CY = 6, VT_DATE = 7,
  VT_BSTR = 8, VT_DISPATCH = 9, VT_ERROR = 10, VT_BOOL = 11, VT_VARIANT = 12, VT_UNKNOWN = 13,
  VT_DECIMAL = 14, VT_I1 = 16, VT_UI1 = 17, VT_UI2 = 18, VT_UI4 = 19, VT_I8 = 20, VT_UI8 = 21,
  VT_INT = 22, VT_UINT = 23, VT_VOID = 24, VT_HRESULT = 25, VT_PTR = 26, VT_SAFEARRAY = 27,
  VT_CARRAY = 28, VT_USERDEFINED = 29, VT_LPSTR = 30, VT_LPWSTR = 31, VT_RECORD = 36,
  // Flags are ORed onto a base type: an array of VT_I4 is 0x2003, and masking that with
  // VT_TYPEMASK gives back 3.
  VT_ARRAY = 0x2000, VT_BYREF = 0x4000, VT_RESERVED = 0x8000, VT_TYPEMASK = 0x0FFF,
};

// A fixed-point amount counted in ten-thousandths: 1.5 is stored as int64 = 15000.
union CY {
  struct {
    uint32_t Lo;
    int32_t Hi;
  };
  LONGLONG int64;
};

// The value is the 96-bit integer Hi32:Lo64 divided by ten to the power of scale, so 12.34 is Lo64
// = 1234 with scale = 2.
struct DECIMAL {
  USHORT wReserved;
  BYTE scale;
  BYTE sign;
  ULONG Hi32;
  ULONGLONG Lo64;
};

// The upper bound is lLbound + cElements - 1: five elements from 1 run to 5, and zero elements put
// it below the lower bound.
struct SAFEARRAYBOUND {
  ULONG cElements;
  LONG lLbound;
};

// Feature flags of a SAFEARRAY.
enum : USHORT {
  FADF_AUTO = 0x0001, FADF_STATIC = 0x0002, FADF_EMBEDDED = 0x0004, FADF_FIXEDSIZE = 0x0010,
  FADF_RECORD = 0x0020, FADF_HAVEIID = 0x0040, FADF_HAVEVARTYPE = 0x0080, FADF_BSTR = 0x0100,
  FADF_UNKNOWN = 0x0200, FADF_DISPATCH = 0x0400, FADF_VARIANT = 0x0800,
};

struct SAFEARRAY {
  USHORT cDims;
  USHORT fFeatures;
  ULONG cbElements;
  ULONG cLocks;
  void* pvData;
  // Declared with one entry but holds cDims of them, so sizeof(SAFEARRAY) covers one dimension
  // only and each further one needs room for another bound.
  SAFEARRAYBOUND rgsabound[1];
};

// vt tells which union member is live. A plain struct copy duplicates only the pointer, not the
// string, array or reference behind it; VariantCopy makes an independent value and VariantClear
// gives it up.
struct tagVARIANT {
  union {
    struct {
      VARTYPE vt;
      WORD wReserved1;
      WORD wReserved2;
      WORD wReserved3;
      union {
        LONGLONG llVal;
        LONG lVal;
        BYTE bVal;
        SHORT iVal;
        FLOAT fltVal;
        DOUBLE dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        CY cyVal;
        DATE date;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        SAFEARRAY* parray;
        BYTE* pbVal;
        SHORT* piVal;
        LONG* plVal;
        LONGLONG* pllVal;
        FLOAT* pfltVal;
        DOUBLE* pdblVal;
        VARIANT_BOOL* pboolVal;
        SCODE* pscode;
        CY* pcyVal;
        DATE* pdate;
        BSTR* pbstrVal;
        IUnknown** ppunkVal;
        IDispatch** ppdispVal;
        SAFEARRAY** pparray;
        tagVARIANT* pvarVal;
        void* byref;
        CHAR cVal;
        USHORT uiVal;
        ULONG ulVal;
        ULONGLONG ullVal;
        INT intVal;
        UINT uintVal;
        DECIMAL* pdecVal;
        CHAR* pcVal;
        USHORT* puiVal;
        ULONG* pulVal;
        ULONGLONG* pullVal;
        INT* pintVal;
        UINT* puintVal;
        // This pair of pointers makes the value part 16 bytes, which with the 8-byte header gives
        // the asserted 24.
        struct {
          void* pvRecord;
          void* pRecInfo;
        };
      };
    };
    // Overlays the whole header, with wReserved on top of vt. Store the decimal first and set vt
    // to VT_DECIMAL afterwards, or the assignment overwrites the type.
    DECIMAL decVal;
  };
};
using VARIANTARG = VARIANT;
static_assert(sizeof(VARIANT) == 24, "VARIANT must keep the Windows layout");

// Arguments are stored last to first: for f(a, b, c), rgvarg[0] is c and rgvarg[2] is a. Named
// arguments come first, and rgdispidNamedArgs[i] belongs to rgvarg[i].
struct tagDISPPARAMS {
  VARIANTARG* rgvarg;
  DISPID* rgdispidNamedArgs;
  UINT cArgs;
  UINT cNamedArgs;
};

// The caller of Invoke frees the three strings. When pfnDeferredFillIn is set, it must be called
// before the other fields are read.
struct tagEXCEPINFO {
  WORD wCode;
  WORD wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  DWORD dwHelpContext;
  void* pvReserved;
  HRESULT (*pfnDeferredFillIn)(tagEXCEPINFO*);
  SCODE scode;
};

// Invoke flags and special dispatch ids.
constexpr WORD DISPATCH_METHOD = 0x1;
// May arrive combined with DISPATCH_METHOD as 0x3, since some script syntax cannot tell a call
// from a property read.
constexpr WORD DISPATCH_PROPERTYGET = 0x2;
constexpr WORD DISPATCH_PROPERTYPUT = 0x4;
constexpr WORD DISPATCH_PROPERTYPUTREF = 0x8;
constexpr DISPID DISPID_UNKNOWN = -1;
constexpr DISPID DISPID_VALUE = 0;
// Names the new value in rgdispidNamedArgs on a property put.
constexpr DISPID DISPID_PROPERTYPUT = -3;
constexpr DISPID DISPID_NEWENUM = -4;

// VariantChangeType(Ex) flags.
constexpr USHORT VARIANT_NOVALUEPROP = 0x01;
constexpr USHORT VARIANT_ALPHABOOL = 0x02;
constexpr USHORT VARIANT_NOUSEROVERRIDE = 0x04;
constexpr USHORT VARIANT_LOCALBOOL = 0x10;

// Accessors in the customary spelling.
#define V_VT(v) ((v)->vt)
// Yields the flag bit, 0x4000 or 0, so test it for nonzero rather than comparing it with 1.
#define V_ISBYREF(v) (V_VT(v) & VT_BYREF)
#define V_ISARRAY(v) (V_VT(v) & VT_ARRAY)
#define V_BSTR(v) ((v)->bstrVal)
#define V_I4(v) ((v)->lVal)
#define V_BOOL(v) ((v)->boolVal)
#define V_DISPATCH(v) ((v)->pdispVal)
#define V_UNKNOWN(v) ((v)->punkVal)
#define V_ARRAY(v) ((v)->parray)
#define V_VARIANTREF(v) ((v)->pvarVal)

extern "C" {
// Memory and GUIDs.
COMRT_API void* CoTaskMemAlloc(size_t size);
// The block may move. On failure the result is null and the old block is still the caller's; size
// 0 is treated as 1 and does not free.
COMRT_API void* CoTaskMemRealloc(void* p, size_t size);
COMRT_API void CoTaskMemFree(void* p);
COMRT_API HRESULT CoCreateGuid(GUID* guid);
// Writes "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (upper case); returns the
// characters written including the terminator, 0 when cch is below 39.
COMRT_API int StringFromGUID2(REFGUID guid, LPOLESTR out, int cch);
COMRT_API HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid);
COMRT_API HRESULT IIDFromString(LPCOLESTR text, IID* iid);

// BSTR: 4-byte byte length before the data, two NUL bytes after it.
COMRT_API BSTR SysAllocString(const OLECHAR* text);
// len counts OLECHARs here but bytes in SysAllocStringByteLen: three characters get a length
// prefix of 6.
COMRT_API BSTR SysAllocStringLen(const OLECHAR* text, UINT len);
COMRT_API BSTR SysAllocStringByteLen(const char* bytes, UINT len);
COMRT_API INT SysReAllocString(BSTR* target, const OLECHAR* text);
COMRT_API INT SysReAllocStringLen(BSTR* target, const OLECHAR* text, UINT len);
COMRT_API void SysFreeString(BSTR text);
COMRT_API UINT SysStringLen(BSTR text);
COMRT_API UINT SysStringByteLen(BSTR text);

// VARIANT.
COMRT_API void VariantInit(VARIANTARG* v);
COMRT_API HRESULT VariantClear(VARIANTARG* v);
COMRT_API HRESULT VariantCopy(VARIANTARG* dest, const VARIANTARG* src);
// Unlike VariantCopy, follows a VT_BYREF source and copies the value it points to.
COMRT_API HRESULT VariantCopyInd(VARIANT* dest, const VARIANTARG* src);
COMRT_API HRESULT VariantChangeType(VARIANTARG* dest, const VARIANTARG* src, USHORT flags, VARTYPE vt);
COMRT_API HRESULT VariantChangeTypeEx(VARIANTARG* dest, const VARIANTARG* src, LCID lcid, USHORT flags,
                                      VARTYPE vt);
// DATE is days since 1899-12-30; the fraction is the time of day.
COMRT_API INT VariantTimeToSystemTime(DATE vtime, SYSTEMTIME* st);
// Noon on 1900-01-01 is 2.5. Before day 0 the fraction still counts forward from midnight, so
// -1.25 is 06:00 on 1899-12-29.
COMRT_API INT SystemTimeToVariantTime(const SYSTEMTIME* st, DATE* vtime);

// SAFEARRAY.
COMRT_API SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, const SAFEARRAYBOUND* bounds);
COMRT_API SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lbound, ULONG elements);
COMRT_API HRESULT SafeArrayDestroy(SAFEARRAY* psa);
COMRT_API UINT SafeArrayGetDim(SAFEARRAY* psa);
COMRT_API UINT SafeArrayGetElemsize(SAFEARRAY* psa);
// dim counts from 1, not 0.
COMRT_API HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT dim, LONG* lbound);
COMRT_API HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT dim, LONG* ubound);
COMRT_API HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* indices, void* out);
// Stores a copy, so the caller keeps its own value. For strings and interface pointers, value is
// the pointer itself, not its address.
COMRT_API HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* indices, void* value);
COMRT_API HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** data);
// Pairs with each successful SafeArrayAccessData, which holds a lock on the array until then.
COMRT_API HRESULT SafeArrayUnaccessData(SAFEARRAY* psa);
COMRT_API HRESULT SafeArrayLock(SAFEARRAY* psa);
COMRT_API HRESULT SafeArrayUnlock(SAFEARRAY* psa);
COMRT_API HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* vt);
COMRT_API HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** out);

// Thread-local error info.
COMRT_API HRESULT CreateErrorInfo(ICreateErrorInfo** out);
// Takes its own reference and releases the object it replaces; a null info clears the slot.
// reserved must be 0.
COMRT_API HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* info);
// Hands the slot's reference to the caller and empties the slot, so a second call in a row gives
// null and S_FALSE.
COMRT_API HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** out);
}
