// The dispatcher behind ITypeInfo::GetIDsOfNames and ITypeInfo::Invoke.
#include "platform/com/dispatch.h"

#include "platform/com/dispatch_args.h"

namespace qp::com {

namespace {

char16_t Fold(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

const FuncDesc* FindByName(const InterfaceDesc& desc, const char16_t* name) {
  for (WORD i = 0; i < desc.funcCount; ++i) {
    if (SameName(desc.funcs[i].name, name)) return &desc.funcs[i];
  }
  return nullptr;
}

// Looks the parameter up in every member that shares the DISPID, as a get
// and a put of one property name their parameters differently.
DISPID FindParam(const InterfaceDesc& desc, DISPID member, const char16_t* name) {
  for (WORD i = 0; i < desc.funcCount; ++i) {
    const FuncDesc& f = desc.funcs[i];
    if (f.dispid != member) continue;
    for (WORD k = 0; k < f.paramCount; ++k) {
      // The result is the parameter's position, which DispatchArgs::MapArguments later uses as an
      // index into its slots. A retval is skipped because no argument can fill it.
      if (!(f.params[k].flags & PARAMFLAG_FRETVAL) && SameName(f.params[k].name, name)) return k;
    }
  }
  return DISPID_UNKNOWN;
}

bool Accepts(WORD flags, INVOKEKIND kind) {
  switch (kind) {
    case INVOKE_FUNC: return flags & DISPATCH_METHOD;
    case INVOKE_PROPERTYGET: return flags & DISPATCH_PROPERTYGET;
    case INVOKE_PROPERTYPUT: return flags & DISPATCH_PROPERTYPUT;
    case INVOKE_PROPERTYPUTREF: return flags & DISPATCH_PROPERTYPUTREF;
  }
  return false;
}

// flags may carry several bits, and the first descriptor in table order that fits wins: with
// DISPATCH_METHOD | DISPATCH_PROPERTYGET, a method or a getter of that DISPID will do, whichever
// is listed first.
const FuncDesc* FindMember(const InterfaceDesc& desc, DISPID dispid, WORD flags) {
  for (WORD i = 0; i < desc.funcCount; ++i) {
    const FuncDesc& f = desc.funcs[i];
    if (f.dispid == dispid && Accepts(flags, f.invokeKind)) return &f;
  }
  return nullptr;
}

bool SupportsErrorInfo(void* iface, const IID& iid) {
  ISupportErrorInfo* support = nullptr;
  auto* unk = static_cast<IUnknown*>(iface);
  if (FAILED(unk->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support))) || !support) {
    return false;
  }
  // S_FALSE, the usual no, is a success code too, so only S_OK counts.
  bool yes = support->InterfaceSupportsErrorInfo(iid) == S_OK;
  support->Release();
  return yes;
}

void FillException(HRESULT status, EXCEPINFO* excepinfo) {
  *excepinfo = EXCEPINFO{};
  // Set before the error info is asked for, so the caller gets the status even when there is none.
  excepinfo->scode = status;
  IErrorInfo* info = nullptr;
  if (GetErrorInfo(0, &info) != S_OK || !info) return;
  info->GetSource(&excepinfo->bstrSource);
  info->GetDescription(&excepinfo->bstrDescription);
  info->GetHelpFile(&excepinfo->bstrHelpFile);
  info->GetHelpContext(&excepinfo->dwHelpContext);
  info->Release();
}

}  // namespace

bool SameName(const char16_t* a, const char16_t* b) {
  if (!a || !b) return false;
  for (; *a && *b; ++a, ++b) {
    if (Fold(*a) != Fold(*b)) return false;
  }
  // The loop stops at the shorter name's end, so the names match only if both ended: "ab" against
  // "abc" compares NUL with c and fails.
  return *a == *b;
}

HRESULT DispatchGetIDsOfNames(const InterfaceDesc& desc, LPOLESTR* names, UINT count, DISPID* ids) {
  if (!names || !ids) return E_INVALIDARG;
  if (count == 0) return S_OK;
  const FuncDesc* member = FindByName(desc, names[0]);
  if (!member) {
    // Without a member there is no parameter list to search, so all ids become unknown. Further
    // down, an unknown parameter fails the call too, but the names after it still get their ids.
    for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
  }
  ids[0] = member->dispid;
  HRESULT hr = S_OK;
  for (UINT i = 1; i < count; ++i) {
    ids[i] = FindParam(desc, member->dispid, names[i]);
    if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

HRESULT DispatchInvoke(const InterfaceDesc& desc, void* iface, DISPID dispid, WORD flags,
                       DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepinfo, UINT* argErr) {
  if (!iface) return E_INVALIDARG;
  const FuncDesc* func = FindMember(desc, dispid, flags);
  if (!func || !func->thunk) return DISP_E_MEMBERNOTFOUND;
  DispatchArgs args(*func, params);
  HRESULT hr = args.Prepare(argErr);
  if (FAILED(hr)) return hr;

  VARIANT scratch;
  VariantInit(&scratch);
  // The thunk gets a valid VARIANT even when the caller wants no result; whatever lands in scratch
  // is released below. The caller's VARIANT is initialised, not cleared, so its old bits are not
  // read as a value.
  VARIANT* out = result ? result : &scratch;
  if (result) VariantInit(result);
  // Error info left from an earlier call must not be taken for this one's.
  SetErrorInfo(0, nullptr);
  hr = func->thunk(iface, args.values(), out);
  args.WriteBack(SUCCEEDED(hr));
  VariantClear(&scratch);
  if (SUCCEEDED(hr)) return hr;
  // Error info counts only if the object vouches for this interface; otherwise the plain HRESULT
  // goes back and excepinfo stays untouched.
  if (!SupportsErrorInfo(iface, *desc.iid)) return hr;
  if (excepinfo) FillException(hr, excepinfo);
  return DISP_E_EXCEPTION;
}

}  // namespace qp::com
