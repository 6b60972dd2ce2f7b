// Argument mapping for late-bound calls. Positional arguments arrive in
// reverse order after the named ones; a property put's value is the named
// argument DISPID_PROPERTYPUT.
#include "platform/com/dispatch_args.h"

namespace qp::com {

namespace {

bool IsRetval(const ParamDesc& p) { return (p.flags & PARAMFLAG_FRETVAL) != 0; }
bool IsOut(const ParamDesc& p) { return (p.flags & PARAMFLAG_FOUT) != 0; }
bool IsInterface(VARTYPE vt) { return vt == VT_DISPATCH || vt == VT_UNKNOWN; }

// An explicit VT_ERROR with DISP_E_PARAMNOTFOUND is how a caller skips a positional argument in
// the middle, so it is treated like one not passed at all.
bool IsMissing(const VARIANT* v) {
  return v == nullptr || (v->vt == VT_ERROR && v->scode == DISP_E_PARAMNOTFOUND);
}

// Coerces src (by reference or not) to vt into the empty dest.
HRESULT Coerce(VARIANT* dest, const VARIANT* src, VARTYPE vt) {
  VARIANT plain;
  VariantInit(&plain);
  // The conversion works on a copy with the reference resolved, so src stays as it was: a VT_BYREF
  // | VT_I4 pointing at 5 becomes a plain 5 before it turns into, say, a BSTR.
  HRESULT hr = VariantCopyInd(&plain, src);
  if (SUCCEEDED(hr)) hr = VariantChangeType(dest, &plain, 0, vt);
  VariantClear(&plain);
  return hr;
}

}  // namespace

DispatchArgs::DispatchArgs(const FuncDesc& func, DISPPARAMS* params)
    : func_(func), params_(params ? params : &empty_) {
  count_ = func.paramCount;
  // A trailing retval takes no argument, as DispatchInvoke hands the thunk the result VARIANT
  // separately; count_ leaves it out from here on.
  if (count_ > 0 && IsRetval(func.params[count_ - 1])) --count_;
  values_.resize(count_);
  slots_.resize(count_);
  for (size_t i = 0; i < count_; ++i) {
    VariantInit(&values_[i]);
    VariantInit(&slots_[i].storage);
  }
}

DispatchArgs::~DispatchArgs() {
  for (size_t i = 0; i < count_; ++i) {
    // Values copied bitwise from the caller's arguments are not marked clear, as freeing them
    // would release what the caller still owns.
    if (slots_[i].clear) VariantClear(&values_[i]);
    VariantClear(&slots_[i].storage);
  }
}

HRESULT DispatchArgs::Prepare(UINT* argErr) {
  HRESULT hr = MapArguments(argErr);
  if (FAILED(hr)) return hr;
  for (size_t i = 0; i < count_; ++i) {
    const ParamDesc& p = func_.params[i];
    if (IsMissing(slots_[i].source)) {
      hr = PrepareMissing(i);
    } else if (IsOut(p)) {
      hr = PrepareOut(i);
    } else if (IsInterface(p.vt)) {
      hr = PrepareInterface(i);
    } else {
      hr = PrepareIn(i);
    }
    if (FAILED(hr)) {
      // A parameter with no argument has no source, so there is no rgvarg index to report and
      // argErr stays as it was.
      if (argErr && slots_[i].source) *argErr = slots_[i].index;
      return hr;
    }
  }
  return S_OK;
}

HRESULT DispatchArgs::MapArguments(UINT* argErr) {
  const UINT named = params_->cNamedArgs;
  const UINT total = params_->cArgs;
  if (named > total || (total > 0 && !params_->rgvarg) || (named > 0 && !params_->rgdispidNamedArgs)) {
    return E_INVALIDARG;
  }
  const bool put = func_.invokeKind == INVOKE_PROPERTYPUT || func_.invokeKind == INVOKE_PROPERTYPUTREF;
  // A put's value is never positional: it is the last parameter, named.
  const size_t positional = put && count_ > 0 ? count_ - 1 : count_;
  if (total > count_ || total - named > positional) return DISP_E_BADPARAMCOUNT;
  for (UINT k = 0; k < total - named; ++k) {
    // With three arguments of which one is named, rgvarg[0] is the named one, so parameter 0 comes
    // from rgvarg[2] and parameter 1 from rgvarg[1].
    slots_[k].source = &params_->rgvarg[total - 1 - k];
    slots_[k].index = total - 1 - k;
  }
  for (UINT k = 0; k < named; ++k) {
    DISPID id = params_->rgdispidNamedArgs[k];
    size_t target = static_cast<size_t>(id);
    // DISPID_PROPERTYPUT is negative, so it must be recognised before the range check. For a put
    // with an index and a value it selects slot 1, while positional is 1 and only id 0 passes that
    // check.
    if (id == DISPID_PROPERTYPUT && put && count_ > 0) {
      target = count_ - 1;
    } else if (id < 0 || target >= positional) {
      if (argErr) *argErr = k;
      return DISP_E_PARAMNOTFOUND;
    }
    // Two arguments for one parameter, such as a positional one and a named one with id 0, are
    // refused rather than letting the later win.
    if (slots_[target].source) {
      if (argErr) *argErr = k;
      return DISP_E_PARAMNOTFOUND;
    }
    slots_[target].source = &params_->rgvarg[k];
    slots_[target].index = k;
  }
  return S_OK;
}

HRESULT DispatchArgs::PrepareIn(size_t i) {
  const ParamDesc& p = func_.params[i];
  if (p.vt == VT_VARIANT) {
    values_[i] = *slots_[i].source;  // as given, VT_BYREF included; the caller owns it
    return S_OK;
  }
  if (FAILED(Coerce(&values_[i], slots_[i].source, p.vt))) return DISP_E_TYPEMISMATCH;
  slots_[i].clear = true;
  return S_OK;
}

HRESULT DispatchArgs::PrepareInterface(size_t i) {
  const ParamDesc& p = func_.params[i];
  const VARIANT* src = slots_[i].source;
  if (src->vt == (VT_BYREF | VT_VARIANT) && src->pvarVal) src = src->pvarVal;
  IUnknown* unk = nullptr;
  VARTYPE base = src->vt & ~VT_BYREF;
  if (base != VT_DISPATCH && base != VT_UNKNOWN) return DISP_E_TYPEMISMATCH;
  if (src->vt & VT_BYREF) {
    if (!src->ppunkVal) return DISP_E_TYPEMISMATCH;
    unk = *src->ppunkVal;
  } else {
    unk = src->punkVal;
  }
  values_[i].vt = VT_UNKNOWN;
  values_[i].punkVal = nullptr;
  // Marked before QueryInterface, whose reference on success belongs to values_ and is released by
  // the destructor.
  slots_[i].clear = true;
  if (!unk) return S_OK;  // Nothing passes as a null interface
  const IID& iid = p.iid ? *p.iid : IID_IUnknown;
  void* typed = nullptr;
  if (FAILED(unk->QueryInterface(iid, &typed)) || !typed) return DISP_E_TYPEMISMATCH;
  values_[i].punkVal = static_cast<IUnknown*>(typed);
  return S_OK;
}

HRESULT DispatchArgs::PrepareOut(size_t i) {
  const ParamDesc& p = func_.params[i];
  VARIANT* src = slots_[i].source;
  if (src->vt == (VT_BYREF | p.vt)) {
    values_[i] = *src;  // the caller's storage has the declared type already
    return S_OK;
  }
  if (src->vt != (VT_BYREF | VT_VARIANT) || !src->pvarVal) return DISP_E_TYPEMISMATCH;
  // Through a variant: the callee writes into our storage, copied back afterwards.
  Slot& slot = slots_[i];
  if (p.flags & PARAMFLAG_FIN) {
    if (FAILED(Coerce(&slot.storage, src->pvarVal, p.vt))) return DISP_E_TYPEMISMATCH;
  } else {
    slot.storage.vt = p.vt;
  }
  slot.target = src->pvarVal;
  values_[i].vt = VT_BYREF | p.vt;
  // This points into slots_, so slots_ must not be resized until the thunk has returned.
  values_[i].byref = &slot.storage.llVal;
  return S_OK;
}

HRESULT DispatchArgs::PrepareMissing(size_t i) {
  const ParamDesc& p = func_.params[i];
  // An out parameter is refused even when marked optional, as no storage is set up for it here.
  if (!(p.flags & PARAMFLAG_FOPT) || IsOut(p)) return DISP_E_PARAMNOTOPTIONAL;
  slots_[i].clear = true;
  if (p.defaultValue) {
    VARIANT text;
    text.vt = VT_BSTR;
    text.bstrVal = SysAllocString(p.defaultValue);
    // A default is kept as text and converted like an argument: u"10" for a VT_I4 parameter
    // arrives as 10.
    HRESULT hr = p.vt == VT_VARIANT ? VariantCopy(&values_[i], &text) : Coerce(&values_[i], &text, p.vt);
    VariantClear(&text);
    return FAILED(hr) ? DISP_E_TYPEMISMATCH : S_OK;
  }
  if (p.vt == VT_VARIANT) {
    values_[i].vt = VT_ERROR;
    values_[i].scode = DISP_E_PARAMNOTFOUND;
    return S_OK;
  }
  values_[i].vt = p.vt;  // zero of the declared type
  return S_OK;
}

void DispatchArgs::WriteBack(bool succeeded) {
  for (size_t i = 0; i < count_; ++i) {
    Slot& slot = slots_[i];
    if (!slot.target) continue;
    if (succeeded) {
      // The caller's old value is freed before storage is moved over it bitwise; resetting storage
      // afterwards keeps the destructor from freeing what the caller now owns. After a failed call
      // the target is left alone and the destructor clears storage.
      VariantClear(slot.target);
      *slot.target = slot.storage;
      VariantInit(&slot.storage);
    }
  }
}

}  // namespace qp::com
