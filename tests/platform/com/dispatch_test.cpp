// Late binding through ITypeInfo over a small hand-written interface whose
// descriptor and thunks have the generated shape.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/typelib_desc.h"

namespace {

using qp::com::FuncDesc;
using qp::com::InterfaceDesc;
using qp::com::ParamDesc;

QP_DEFINE_IID(IID_ICalc, 0x5D3C1E70, 0x2B4A, 0x4C11, 0x9F, 0x10, 0x3A, 0x55, 0x21, 0x60, 0x7E, 0x01);
QP_DEFINE_IID(LIBID_Calc, 0x5D3C1E70, 0x2B4A, 0x4C11, 0x9F, 0x10, 0x3A, 0x55, 0x21, 0x60, 0x7E, 0x02);

// The eight methods follow the three of IUnknown and the four of IDispatch, so they take vtable
// positions 7 to 14, the same numbers as in the kFuncs rows. Keep the declaration order and that
// table in step.
struct ICalc : IDispatch {
  virtual HRESULT get_Value(LONG* pVal) = 0;
  virtual HRESULT put_Value(LONG newVal) = 0;
  virtual HRESULT Subtract(LONG a, LONG b, LONG* pVal) = 0;
  virtual HRESULT Echo(VARIANT v, VARIANT* pVal) = 0;
  virtual HRESULT Fail(VARIANT_BOOL withInfo) = 0;
  virtual HRESULT Decorate(BSTR text, BSTR* decorated) = 0;
  virtual HRESULT Take(ICalc* other, LONG* pVal) = 0;
  virtual HRESULT Optional(LONG a, VARIANT opt, LONG* pVal) = 0;
};

// The object under test. It inherits IUnknown through both bases, but one refs counter serves
// both. Release does not delete, so instances can be locals or fixture members and the tests can
// read refs afterwards.
class Calc final : public ICalc, public ISupportErrorInfo {
 public:
  LONG value = 7;
  VARTYPE echoed = VT_EMPTY;
  bool errorInfo = true;  // implements ISupportErrorInfo
  HRESULT answer = S_OK;  // what InterfaceSupportsErrorInfo gives for ICalc

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    // The cast goes through ICalc because a direct cast to IUnknown would be ambiguous with two
    // bases. It also gives the same pointer for every IUnknown request, which COM identity needs.
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_ICalc) {
      *ppv = static_cast<ICalc*>(this);
    } else if (riid == IID_ISupportErrorInfo && errorInfo) {
      *ppv = static_cast<ISupportErrorInfo*>(this);
    } else {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  // The object's own IDispatch methods all answer E_NOTIMPL, so a call that succeeds in these
  // tests must have gone through the type info and the thunks.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID riid) override {
    return riid == IID_ICalc ? answer : S_FALSE;
  }

  HRESULT get_Value(LONG* pVal) override {
    *pVal = value;
    return S_OK;
  }
  HRESULT put_Value(LONG newVal) override {
    value = newVal;
    return S_OK;
  }
  HRESULT Subtract(LONG a, LONG b, LONG* pVal) override {
    *pVal = a - b;
    return S_OK;
  }
  // Records the type that arrived, then answers a copy with any reference followed. For a
  // reference to a LONG of 41, the caller's variable becomes 42 and the result is a plain VT_I4 of
  // 42.
  HRESULT Echo(VARIANT v, VARIANT* pVal) override {
    echoed = v.vt;
    if (v.vt == (VT_BYREF | VT_I4)) ++*v.plVal;  // proves the caller's storage arrived
    return VariantCopyInd(pVal, &v);
  }
  // Returns E_FAIL in both cases; withInfo decides whether error info is also left in the thread's
  // slot. SetErrorInfo takes its own reference, so the two local ones are released here.
  HRESULT Fail(VARIANT_BOOL withInfo) override {
    if (withInfo) {
      ICreateErrorInfo* create = nullptr;
      CreateErrorInfo(&create);
      create->SetSource(const_cast<LPOLESTR>(u"Calc"));
      create->SetDescription(const_cast<LPOLESTR>(u"broken"));
      IErrorInfo* info = nullptr;
      create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info));
      SetErrorInfo(0, info);
      info->Release();
      create->Release();
    }
    return E_FAIL;
  }
  // Frees the old string before storing the new one, so *decorated must be null or a BSTR the
  // caller owns on entry. An uninitialised pointer would be freed as if it were a string.
  HRESULT Decorate(BSTR text, BSTR* decorated) override {
    SysFreeString(*decorated);
    *decorated = SysAllocString((std::u16string(u"<") + (text ? text : u"") + u">").c_str());
    return S_OK;
  }
  HRESULT Take(ICalc* other, LONG* pVal) override { return other ? other->get_Value(pVal) : E_POINTER; }
  // Packs both inputs into one number so a test can see the type of opt: a = 4 with a VT_I4 (3)
  // gives 4003, and with a VT_ERROR (10) gives 4010.
  HRESULT Optional(LONG a, VARIANT opt, LONG* pVal) override {
    *pVal = a * 1000 + opt.vt;
    return S_OK;
  }

  ULONG refs = 1;
};

// Thunks in the generated shape.
ICalc* As(void* iface) { return static_cast<ICalc*>(iface); }
// iface arrives as void*, so As can't adjust the pointer: it must have been an ICalc* when it was
// converted. The result gets its type only after success, so a failing call writes nothing to it.
HRESULT CallGetValue(void* iface, VARIANT*, VARIANT* result) {
  LONG v{};
  HRESULT hr = As(iface)->get_Value(&v);
  if (SUCCEEDED(hr)) result->vt = VT_I4, result->lVal = v;
  return hr;
}
HRESULT CallPutValue(void* iface, VARIANT* args, VARIANT*) { return As(iface)->put_Value(args[0].lVal); }
// args is in declaration order, not the reversed order of DISPPARAMS: args[0] is a and args[1] is
// b.
HRESULT CallSubtract(void* iface, VARIANT* args, VARIANT* result) {
  LONG v{};
  HRESULT hr = As(iface)->Subtract(args[0].lVal, args[1].lVal, &v);
  if (SUCCEEDED(hr)) result->vt = VT_I4, result->lVal = v;
  return hr;
}
HRESULT CallEcho(void* iface, VARIANT* args, VARIANT* result) { return As(iface)->Echo(args[0], result); }
HRESULT CallFail(void* iface, VARIANT* args, VARIANT*) { return As(iface)->Fail(args[0].boolVal); }
// The out parameter arrives as a pointer to the BSTR's storage, so Decorate writes straight to
// that place.
HRESULT CallDecorate(void* iface, VARIANT* args, VARIANT*) {
  return As(iface)->Decorate(args[0].bstrVal, args[1].pbstrVal);
}
// The downcast from punkVal holds only if the pointer was obtained for IID_ICalc, which is why the
// kTake row names that interface.
HRESULT CallTake(void* iface, VARIANT* args, VARIANT* result) {
  LONG v{};
  HRESULT hr = As(iface)->Take(static_cast<ICalc*>(args[0].punkVal), &v);
  if (SUCCEEDED(hr)) result->vt = VT_I4, result->lVal = v;
  return hr;
}
HRESULT CallOptional(void* iface, VARIANT* args, VARIANT* result) {
  LONG v{};
  HRESULT hr = As(iface)->Optional(args[0].lVal, args[1], &v);
  if (SUCCEEDED(hr)) result->vt = VT_I4, result->lVal = v;
  return hr;
}

// Marks the parameter that becomes the call's result; callers don't pass an argument for it.
constexpr USHORT kRetval = PARAMFLAG_FOUT | PARAMFLAG_FRETVAL;
constexpr ParamDesc kGet[] = {{u"pVal", VT_I4, nullptr, kRetval, nullptr}};
constexpr ParamDesc kPut[] = {{u"newVal", VT_I4, nullptr, PARAMFLAG_FIN, nullptr}};
// A parameter's position in its array is also its DISPID for named arguments, so a is 0 and b is
// 1. Reordering the rows would change what named calls mean.
constexpr ParamDesc kSubtract[] = {{u"a", VT_I4, nullptr, PARAMFLAG_FIN, nullptr},
                                   {u"b", VT_I4, nullptr, PARAMFLAG_FIN, nullptr},
                                   {u"pVal", VT_I4, nullptr, kRetval, nullptr}};
constexpr ParamDesc kEcho[] = {{u"v", VT_VARIANT, nullptr, PARAMFLAG_FIN, nullptr},
                               {u"pVal", VT_VARIANT, nullptr, kRetval, nullptr}};
constexpr ParamDesc kFail[] = {{u"withInfo", VT_BOOL, nullptr, PARAMFLAG_FIN, nullptr}};
// The second parameter is out but not retval, so unlike pVal elsewhere it has to be supplied by
// the caller, as a reference.
constexpr ParamDesc kDecorate[] = {{u"text", VT_BSTR, nullptr, PARAMFLAG_FIN, nullptr},
                                   {u"decorated", VT_BSTR, nullptr, PARAMFLAG_FOUT, nullptr}};
constexpr ParamDesc kTake[] = {{u"other", VT_DISPATCH, &IID_ICalc, PARAMFLAG_FIN, nullptr},
                               {u"pVal", VT_I4, nullptr, kRetval, nullptr}};
// PARAMFLAG_FOPT lets a caller leave opt out. The method then still gets a variant, of type
// VT_ERROR.
constexpr ParamDesc kOptional[] = {{u"a", VT_I4, nullptr, PARAMFLAG_FIN, nullptr},
                                   {u"opt", VT_VARIANT, nullptr, PARAMFLAG_FIN | PARAMFLAG_FOPT, nullptr},
                                   {u"pVal", VT_I4, nullptr, kRetval, nullptr}};
// Value has two rows with the same DISPID 1, told apart by the invoke kind. The parameter counts
// include the retval, so Subtract has 3 although callers pass 2.
constexpr FuncDesc kFuncs[] = {
    {u"Value", 1, INVOKE_PROPERTYGET, 7, kGet, 1, u"property Value", CallGetValue},
    {u"Value", 1, INVOKE_PROPERTYPUT, 8, kPut, 1, u"property Value", CallPutValue},
    {u"Subtract", 2, INVOKE_FUNC, 9, kSubtract, 3, u"method Subtract", CallSubtract},
    {u"Echo", 3, INVOKE_FUNC, 10, kEcho, 2, u"method Echo", CallEcho},
    {u"Fail", 4, INVOKE_FUNC, 11, kFail, 1, u"method Fail", CallFail},
    {u"Decorate", 5, INVOKE_FUNC, 12, kDecorate, 2, u"method Decorate", CallDecorate},
    {u"Take", 6, INVOKE_FUNC, 13, kTake, 2, u"method Take", CallTake},
    {u"Optional", 7, INVOKE_FUNC, 14, kOptional, 3, u"method Optional", CallOptional},
};
constexpr InterfaceDesc kInterfaces[] = {
    {u"ICalc", &IID_ICalc, TKIND_DISPATCH, TYPEFLAG_FDUAL | TYPEFLAG_FDISPATCHABLE, u"ICalc Interface", kFuncs,
     static_cast<WORD>(std::size(kFuncs))}};
constexpr qp::com::TypeLibDesc kLib = {u"CalcLib", &LIBID_Calc, 1, 0, 0, u"Calc", kInterfaces, 1, nullptr, 0};

VARIANT I4(LONG v) {
  VARIANT x;
  x.vt = VT_I4;
  x.lVal = v;
  return x;
}
// The variant owns its new string; Call frees it along with the other arguments.
VARIANT Str(const char16_t* s) {
  VARIANT x;
  x.vt = VT_BSTR;
  x.bstrVal = SysAllocString(s);
  return x;
}

class DispatchTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(qp::com::CreateTypeLibFromDesc(kLib, &lib_), S_OK);
    ASSERT_EQ(lib_->GetTypeInfoOfGuid(IID_ICalc, &info_), S_OK);
  }
  // Drops the last result first, then the type info before the library it came from.
  void TearDown() override {
    VariantClear(&result_);
    info_->Release();
    lib_->Release();
  }
  // Arguments in natural order; named ones follow the positional ones.
  HRESULT Call(DISPID id, WORD flags, std::vector<VARIANT> positional, std::vector<DISPID> names = {},
               std::vector<VARIANT> named = {}) {
    // DISPPARAMS wants the named arguments first, then the positional ones from last to first.
    // Subtract(10, 3) becomes {3, 10}; with 10 positional and b = 3 named, the array is again {3,
    // 10}, with one name, DISPID 1.
    std::vector<VARIANT> rg(named);
    rg.insert(rg.end(), positional.rbegin(), positional.rend());
    DISPPARAMS params{rg.data(), names.data(), static_cast<UINT>(rg.size()), static_cast<UINT>(names.size())};
    // Resets every output, so that what a test reads afterwards comes from this call. The 99 in
    // argErr_ is no slot used here and shows that the index was left alone.
    VariantClear(&result_);
    argErr_ = 99;
    excep_ = EXCEPINFO{};
    // The cast fixes which base the void* points at; the thunks convert it back to ICalc*.
    HRESULT hr = info_->Invoke(static_cast<ICalc*>(&calc_), id, flags, &params, &result_, &excep_, &argErr_);
    // The call uses up its arguments: strings and interface references in them are released here,
    // whether Invoke succeeded or not. A test must not free them again or pass the same owning
    // variant twice. Storage behind a VT_BYREF variant stays with the caller.
    for (VARIANT& v : rg) VariantClear(&v);
    return hr;
  }

  ITypeLib* lib_ = nullptr;
  ITypeInfo* info_ = nullptr;
  Calc calc_;
  VARIANT result_{};
  EXCEPINFO excep_{};
  UINT argErr_ = 99;
};

// Runs one call per row and checks the return code, the result, the object's value and the
// reported argument index together, so a refused call is also shown to have had no side effect.
TEST_F(DispatchTest, InvokeCases) {
  const WORD get = DISPATCH_PROPERTYGET, put = DISPATCH_PROPERTYPUT, method = DISPATCH_METHOD;
  const std::vector<DISPID> asPut = {DISPID_PROPERTYPUT};
  struct Case {
    const char* label;
    DISPID id;
    WORD flags;
    std::vector<VARIANT> positional;
    std::vector<DISPID> names;
    std::vector<VARIANT> named;
    HRESULT hr;
    LONG result;      // I4 result expected when hr is S_OK and result >= 0
    LONG value;       // the object's Value afterwards
    UINT argErr;      // 99: untouched
  };
  // Argument indexes refer to the reversed array: in "mismatch names its slot" the bad string is
  // the last argument and so sits at 0. In "named arguments" the names {1, 0} go with 3 and 10,
  // giving a = 10, b = 3 and the result 7. "named twice" fails because the positional 1 has
  // already filled a.
  const Case cases[] = {
      {"get by property get", 1, get, {}, {}, {}, S_OK, 7, 7, 99},
      {"get by method|get", 1, method | get, {}, {}, {}, S_OK, 7, 7, 99},
      {"put with DISPID_PROPERTYPUT", 1, put, {}, asPut, {I4(9)}, S_OK, -1, 9, 99},
      {"put coerces \"5\"", 1, put, {}, asPut, {Str(u"5")}, S_OK, -1, 5, 99},
      {"put without the named value", 1, put, {I4(9)}, {}, {}, DISP_E_BADPARAMCOUNT, -1, 7, 99},
      {"put of no value", 1, put, {}, {}, {}, DISP_E_PARAMNOTOPTIONAL, -1, 7, 99},
      {"put that cannot coerce", 1, put, {}, asPut, {Str(u"abc")}, DISP_E_TYPEMISMATCH, -1, 7, 0},
      {"positional reversed", 2, method, {I4(10), I4(3)}, {}, {}, S_OK, 7, 7, 99},
      {"named arguments", 2, method, {}, {1, 0}, {I4(3), I4(10)}, S_OK, 7, 7, 99},
      {"positional then named", 2, method, {I4(10)}, {1}, {I4(3)}, S_OK, 7, 7, 99},
      {"coercion of a string", 2, method, {Str(u"12"), I4(2)}, {}, {}, S_OK, 10, 7, 99},
      {"mismatch names its slot", 2, method, {I4(1), Str(u"x")}, {}, {}, DISP_E_TYPEMISMATCH, -1, 7, 0},
      {"missing argument", 2, method, {I4(10)}, {}, {}, DISP_E_PARAMNOTOPTIONAL, -1, 7, 99},
      {"too many arguments", 2, method, {I4(1), I4(2), I4(3)}, {}, {}, DISP_E_BADPARAMCOUNT, -1, 7, 99},
      {"unknown named argument", 2, method, {I4(1)}, {5}, {I4(2)}, DISP_E_PARAMNOTFOUND, -1, 7, 0},
      {"named twice", 2, method, {I4(1)}, {0}, {I4(2)}, DISP_E_PARAMNOTFOUND, -1, 7, 0},
      {"optional left out", 7, method, {I4(4)}, {}, {}, S_OK, 4000 + VT_ERROR, 7, 99},
      {"optional given", 7, method, {I4(4), I4(1)}, {}, {}, S_OK, 4000 + VT_I4, 7, 99},
      {"unknown DISPID", 99, method, {}, {}, {}, DISP_E_MEMBERNOTFOUND, -1, 7, 99},
      {"put on a method", 2, put, {}, asPut, {I4(1)}, DISP_E_MEMBERNOTFOUND, -1, 7, 99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The put rows change the value, and the rows after them count on 7.
    calc_.value = 7;
    EXPECT_EQ(Call(c.id, c.flags, c.positional, c.names, c.named), c.hr);
    if (c.hr == S_OK && c.result >= 0) {
      EXPECT_EQ(result_.vt, VT_I4);
      EXPECT_EQ(result_.lVal, c.result);
    } else {
      // Reached by failures and by puts, which have a result of -1; neither may leave anything in
      // the result.
      EXPECT_EQ(result_.vt, VT_EMPTY);
    }
    EXPECT_EQ(calc_.value, c.value);
    EXPECT_EQ(argErr_, c.argErr);
  }
}

// The first name is looked up as a member and the rest as parameters of that member.
TEST_F(DispatchTest, NamesIgnoreCaseAndNameParameters) {
  struct Case {
    std::vector<const char16_t*> names;
    HRESULT hr;
    std::vector<DISPID> ids;
  };
  // One unknown parameter doesn't stop the others: c gets DISPID_UNKNOWN while a still gets 0. An
  // unknown member makes the whole row unknown. newval fails because a parameter name alone, in
  // first place, is not a member.
  const Case cases[] = {
      {{u"value"}, S_OK, {1}},
      {{u"SUBTRACT", u"b", u"A"}, S_OK, {2, 1, 0}},
      {{u"Subtract", u"c", u"a"}, DISP_E_UNKNOWNNAME, {2, DISPID_UNKNOWN, 0}},
      {{u"Missing", u"a"}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN, DISPID_UNKNOWN}},
      {{u"newval"}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN}},
  };
  for (const Case& c : cases) {
    std::vector<LPOLESTR> names;
    for (const char16_t* n : c.names) names.push_back(const_cast<LPOLESTR>(n));
    // 1234 is a filler that no row expects, so an entry left unwritten shows up.
    std::vector<DISPID> ids(names.size(), 1234);
    EXPECT_EQ(info_->GetIDsOfNames(names.data(), static_cast<UINT>(names.size()), ids.data()), c.hr);
    EXPECT_EQ(ids, c.ids);
  }
}

TEST_F(DispatchTest, ByRefVariantArrivesAsGiven) {
  LONG stored = 41;
  VARIANT ref;
  ref.vt = VT_BYREF | VT_I4;
  ref.plVal = &stored;
  // Echo takes a VARIANT, so the reference must be passed on without being followed. Had a copy of
  // the 41 arrived instead, stored would not change.
  ASSERT_EQ(Call(3, DISPATCH_METHOD, {ref}), S_OK);
  EXPECT_EQ(calc_.echoed, VT_BYREF | VT_I4);
  EXPECT_EQ(stored, 42);
  EXPECT_EQ(result_.vt, VT_I4);
  EXPECT_EQ(result_.lVal, 42);
}

TEST_F(DispatchTest, OutParameterByTypedReferenceOrVariant) {
  // Must start as null, because Decorate frees the old value before writing.
  BSTR typed = nullptr;
  VARIANT typedRef;
  typedRef.vt = VT_BYREF | VT_BSTR;
  typedRef.pbstrVal = &typed;
  ASSERT_EQ(Call(5, DISPATCH_METHOD, {Str(u"a"), typedRef}), S_OK);
  EXPECT_EQ(std::u16string(typed), u"<a>");
  SysFreeString(typed);

  VARIANT holder;
  VariantInit(&holder);
  VARIANT variantRef;
  variantRef.vt = VT_BYREF | VT_VARIANT;
  variantRef.pvarVal = &holder;
  // Here the dispatcher has to bridge two types: the method writes a BSTR, the caller gave a whole
  // VARIANT. The holder goes in empty and must come back tagged VT_BSTR, owning the string.
  ASSERT_EQ(Call(5, DISPATCH_METHOD, {Str(u"b"), variantRef}), S_OK);
  ASSERT_EQ(holder.vt, VT_BSTR);
  EXPECT_EQ(std::u16string(holder.bstrVal), u"<b>");
  VariantClear(&holder);

  // A plain value can't receive output. It is the last of the two arguments, so its index in the
  // reversed array is 0.
  EXPECT_EQ(Call(5, DISPATCH_METHOD, {Str(u"c"), I4(1)}), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(argErr_, 0u);
}

TEST_F(DispatchTest, InterfaceParameterIsQueriedForTheDeclaredInterface) {
  Calc other;
  other.value = 55;
  VARIANT arg;
  arg.vt = VT_DISPATCH;
  arg.pdispVal = &other;
  other.AddRef();  // the argument's reference, released with the argument
  ASSERT_EQ(Call(6, DISPATCH_METHOD, {arg}), S_OK);
  EXPECT_EQ(result_.lVal, 55);
  EXPECT_EQ(other.refs, 1u);  // the dispatcher released what it queried

  // Knows no interface but IUnknown, so the query for ICalc must fail. The counts are fixed
  // numbers because the object lives on the stack and nothing depends on them.
  struct Plain : IUnknown {
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
      *ppv = riid == IID_IUnknown ? this : nullptr;
      return *ppv ? S_OK : E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
  } plain;
  // The variant can be overwritten without clearing it, as the previous Call already released the
  // reference it held.
  arg.vt = VT_UNKNOWN;
  arg.punkVal = &plain;
  EXPECT_EQ(Call(6, DISPATCH_METHOD, {arg}), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(argErr_, 0u);
}

// An E_FAIL turns into DISP_E_EXCEPTION only if the object offers ISupportErrorInfo and answers
// S_OK for ICalc. In the other rows the caller gets the plain E_FAIL and an empty EXCEPINFO, even
// though the method did set error info.
TEST_F(DispatchTest, FailureBecomesAnExceptionOnlyWithErrorInfoSupport) {
  struct Case {
    const char* label;
    bool implements;
    HRESULT answer;
    VARIANT_BOOL withInfo;
    HRESULT hr;
    const char16_t* description;
  };
  const Case cases[] = {
      {"supported, with info", true, S_OK, VARIANT_TRUE, DISP_E_EXCEPTION, u"broken"},
      {"supported, no info of its own", true, S_OK, VARIANT_FALSE, DISP_E_EXCEPTION, nullptr},
      {"not for this interface", true, S_FALSE, VARIANT_TRUE, E_FAIL, nullptr},
      {"no ISupportErrorInfo", false, S_OK, VARIANT_TRUE, E_FAIL, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    calc_.errorInfo = c.implements;
    calc_.answer = c.answer;
    // Left over from an earlier call: must not show up in this one.
    calc_.Fail(VARIANT_TRUE);
    VARIANT arg;
    arg.vt = VT_BOOL;
    arg.boolVal = c.withInfo;
    ASSERT_EQ(Call(4, DISPATCH_METHOD, {arg}), c.hr);
    if (c.hr == DISP_E_EXCEPTION) {
      EXPECT_EQ(excep_.scode, E_FAIL);
      // A null string and an empty one count as equal here. In the second row both sides are
      // empty, so the "broken" left by the earlier direct call would be noticed.
      EXPECT_EQ(excep_.bstrDescription ? std::u16string(excep_.bstrDescription) : u"",
                c.description ? c.description : u"");
      EXPECT_EQ(excep_.bstrSource ? std::u16string(excep_.bstrSource) : u"", c.description ? u"Calc" : u"");
    } else {
      EXPECT_EQ(excep_.scode, 0);
      EXPECT_EQ(excep_.bstrDescription, nullptr);
    }
    // The strings in EXCEPINFO belong to the caller; those left null may be passed to
    // SysFreeString as well.
    SysFreeString(excep_.bstrSource);
    SysFreeString(excep_.bstrDescription);
    SysFreeString(excep_.bstrHelpFile);
    // Empties the slot, so that info left by this row can't reach a later test on the same thread.
    SetErrorInfo(0, nullptr);
  }
}

}  // namespace
