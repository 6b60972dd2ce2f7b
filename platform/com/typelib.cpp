// ITypeLib and ITypeInfo over descriptor tables, and loading a module's
// type library. The type infos share the library's reference count, so a
// type info keeps the library (and the module the tables live in) alive.
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/com/dispatch.h"
#include "platform/com/module.h"
#include "platform/com/typelib_desc.h"
#include "platform/core/utf8.h"

namespace qp::com {

namespace {

// Presents static descriptor tables as COM type information. A TypeLib creates one TypeInfo per
// interface and then one per coclass, and that combined index serves as type index and HREFTYPE
// alike. Each TypeInfo reads its table entry directly and forwards AddRef and Release to the
// library, which deletes itself and closes its module at the last Release. LoadTypeLibEx obtains
// the tables from a loaded module, while CreateTypeLibFromDesc takes them from the caller.
// Structures handed out are heap blocks that go back through the matching Release method.
class TypeLib;

// Null text gives a null BSTR, and so does a failed allocation; callers cannot tell the two apart.
BSTR Copy(const char16_t* text) { return text ? SysAllocString(text) : nullptr; }

// Each output is optional. Help context and help file have no source in the tables, so they are
// reported as 0 and null.
void SetDocs(const char16_t* name, const char16_t* doc, BSTR* pName, BSTR* pDoc, DWORD* pContext,
             BSTR* pFile) {
  if (pName) *pName = Copy(name);
  if (pDoc) *pDoc = Copy(doc);
  if (pContext) *pContext = 0;
  if (pFile) *pFile = nullptr;
}

// TYPEDESC of a parameter or return value; pointer types point at inner.
void Describe(const ParamDesc& p, TYPEDESC* out, TYPEDESC* inner) {
  // An output parameter of type VT_BSTR becomes VT_PTR with inner as VT_BSTR. out keeps the
  // address of inner, so inner must live as long as out; GetFuncDesc places both in one block.
  if (p.flags & PARAMFLAG_FOUT) {
    inner->vt = p.vt;
    out->vt = VT_PTR;
    out->lptdesc = inner;
  } else {
    out->vt = p.vt;
  }
}

// One entry of the library, either an interface or a coclass: the constructor calls in TypeLib set
// exactly one of iface_ and coclass_, and the methods branch on which one it is. TypeLib owns the
// objects, so Release here never deletes the TypeInfo itself.
class TypeInfo final : public ITypeInfo {
 public:
  TypeInfo(TypeLib* lib, UINT index, const InterfaceDesc* iface, const CoClassDesc* coclass)
      : lib_(lib), index_(index), iface_(iface), coclass_(coclass) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT STDMETHODCALLTYPE GetTypeAttr(TYPEATTR** out) override;
  HRESULT STDMETHODCALLTYPE GetTypeComp(ITypeComp**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetFuncDesc(UINT index, FUNCDESC** out) override;
  // The tables describe functions only, so no variable index can be found.
  HRESULT STDMETHODCALLTYPE GetVarDesc(UINT, VARDESC**) override { return TYPE_E_ELEMENTNOTFOUND; }
  HRESULT STDMETHODCALLTYPE GetNames(MEMBERID memid, BSTR* names, UINT max, UINT* count) override;
  HRESULT STDMETHODCALLTYPE GetRefTypeOfImplType(UINT index, HREFTYPE* out) override;
  HRESULT STDMETHODCALLTYPE GetImplTypeFlags(UINT index, INT* out) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) override {
    // Names and calls are resolved from the same InterfaceDesc; a coclass has no members of its
    // own.
    return iface_ ? DispatchGetIDsOfNames(*iface_, names, count, ids) : DISP_E_UNKNOWNNAME;
  }
  HRESULT STDMETHODCALLTYPE Invoke(void* instance, MEMBERID memid, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* excepinfo, UINT* argErr) override {
    if (!iface_) return DISP_E_MEMBERNOTFOUND;
    return DispatchInvoke(*iface_, instance, memid, flags, params, result, excepinfo, argErr);
  }
  HRESULT STDMETHODCALLTYPE GetDocumentation(MEMBERID memid, BSTR* name, BSTR* doc, DWORD* context,
                                             BSTR* file) override;
  HRESULT STDMETHODCALLTYPE GetDllEntry(MEMBERID, INVOKEKIND, BSTR*, BSTR*, WORD*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetRefTypeInfo(HREFTYPE ref, ITypeInfo** out) override;
  HRESULT STDMETHODCALLTYPE AddressOfMember(MEMBERID, INVOKEKIND, void**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown*, REFIID, void**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetMops(MEMBERID, BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetContainingTypeLib(ITypeLib** lib, UINT* index) override;
  // The attributes are one flat allocation from GetTypeAttr with nothing nested to free.
  void STDMETHODCALLTYPE ReleaseTypeAttr(TYPEATTR* attr) override { CoTaskMemFree(attr); }
  void STDMETHODCALLTYPE ReleaseFuncDesc(FUNCDESC* desc) override;
  void STDMETHODCALLTYPE ReleaseVarDesc(VARDESC*) override {}

 private:
  // Linear search by dispid that returns the first match. The iface_ test in the loop condition
  // makes a coclass fall through to null.
  const FuncDesc* Member(MEMBERID memid) const {
    for (WORD i = 0; iface_ && i < iface_->funcCount; ++i) {
      if (iface_->funcs[i].dispid == memid) return &iface_->funcs[i];
    }
    return nullptr;
  }

  // A plain back pointer: the library owns this object, and a counted reference would form a cycle
  // that keeps both alive.
  TypeLib* lib_;
  UINT index_;
  const InterfaceDesc* iface_;
  const CoClassDesc* coclass_;
};

class TypeLib final : public ITypeLib {
 public:
  // Keeps a reference to desc, so the tables must outlive the library. When module is not null,
  // the library takes over the handle and closes it in Release.
  TypeLib(const TypeLibDesc& desc, void* module) : desc_(desc), module_(module) {
    for (UINT i = 0; i < desc.interfaceCount; ++i) {
      infos_.push_back(std::make_unique<TypeInfo>(this, i, &desc.interfaces[i], nullptr));
    }
    for (UINT i = 0; i < desc.coclassCount; ++i) {
      // Coclasses follow the interfaces: with 3 interfaces, coclass 0 has index 3. GetTypeInfoType
      // and GetTypeInfoOfGuid depend on this order.
      infos_.push_back(std::make_unique<TypeInfo>(this, desc.interfaceCount + i, nullptr, &desc.coclasses[i]));
    }
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_ITypeLib) {
      *ppv = static_cast<ITypeLib*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --refs_;
    if (left == 0) {
      // Copied out first because delete this ends the life of module_.
      void* module = module_;
      delete this;
      // The tables live in the module: unload only after the objects are gone.
      if (module) dlclose(module);
    }
    return left;
  }

  UINT STDMETHODCALLTYPE GetTypeInfoCount() override { return static_cast<UINT>(infos_.size()); }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, ITypeInfo** out) override {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (index >= infos_.size()) return TYPE_E_ELEMENTNOTFOUND;
    *out = infos_[index].get();
    // The count taken here belongs to the returned type info, whose Release gives it back to the
    // library.
    AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoType(UINT index, TYPEKIND* out) override {
    if (!out) return E_INVALIDARG;
    // After this check, an index past the interfaces can only mean a coclass.
    if (index >= infos_.size()) return TYPE_E_ELEMENTNOTFOUND;
    *out = index < desc_.interfaceCount ? desc_.interfaces[index].typeKind : TKIND_COCLASS;
    return S_OK;
  }
  // Interfaces are searched before coclasses. The GetTypeInfo call supplies both the pointer and
  // the reference for the caller.
  HRESULT STDMETHODCALLTYPE GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** out) override {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    for (UINT i = 0; i < desc_.interfaceCount; ++i) {
      if (*desc_.interfaces[i].iid == guid) return GetTypeInfo(i, out);
    }
    for (UINT i = 0; i < desc_.coclassCount; ++i) {
      if (*desc_.coclasses[i].clsid == guid) return GetTypeInfo(desc_.interfaceCount + i, out);
    }
    return TYPE_E_ELEMENTNOTFOUND;
  }
  HRESULT STDMETHODCALLTYPE GetLibAttr(TLIBATTR** out) override {
    if (!out) return E_INVALIDARG;
    // Must come from the task allocator, since ReleaseTLibAttr frees it with CoTaskMemFree.
    auto* attr = static_cast<TLIBATTR*>(CoTaskMemAlloc(sizeof(TLIBATTR)));
    if (!attr) return E_OUTOFMEMORY;
    *attr = TLIBATTR{*desc_.libid, desc_.lcid, SYS_WIN64, desc_.majorVersion, desc_.minorVersion, 0};
    *out = attr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeComp(ITypeComp**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDocumentation(INT index, BSTR* name, BSTR* doc, DWORD* context,
                                             BSTR* file) override {
    // Index -1 asks for the library itself; other valid indexes are passed on to the type info,
    // with MEMBERID_NIL meaning the type as a whole.
    if (index == -1) {
      SetDocs(desc_.name, desc_.docString, name, doc, context, file);
      return S_OK;
    }
    if (index < 0 || static_cast<size_t>(index) >= infos_.size()) return TYPE_E_ELEMENTNOTFOUND;
    return infos_[index]->GetDocumentation(MEMBERID_NIL, name, doc, context, file);
  }
  HRESULT STDMETHODCALLTYPE IsName(LPOLESTR, ULONG, BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE FindName(LPOLESTR, ULONG, ITypeInfo**, MEMBERID*, USHORT*) override {
    return E_NOTIMPL;
  }
  void STDMETHODCALLTYPE ReleaseTLibAttr(TLIBATTR* attr) override { CoTaskMemFree(attr); }

  const TypeLibDesc& desc() const { return desc_; }

 private:
  // Private so that the object can only be destroyed through Release, which also closes the
  // module.
  ~TypeLib() = default;

  // Starts at 1, the reference the creator receives. It also counts the references to all type
  // infos.
  std::atomic<ULONG> refs_{1};
  const TypeLibDesc& desc_;
  void* module_;
  std::vector<std::unique_ptr<TypeInfo>> infos_;
};

HRESULT TypeInfo::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_ITypeInfo) {
    *ppv = static_cast<ITypeInfo*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

// The library stays alive as long as either it or one of its type infos is referenced.
ULONG TypeInfo::AddRef() { return lib_->AddRef(); }
ULONG TypeInfo::Release() { return lib_->Release(); }

HRESULT TypeInfo::GetTypeAttr(TYPEATTR** out) {
  if (!out) return E_INVALIDARG;
  auto* attr = static_cast<TYPEATTR*>(CoTaskMemAlloc(sizeof(TYPEATTR)));
  if (!attr) return E_OUTOFMEMORY;
  *attr = TYPEATTR{};
  attr->lcid = lib_->desc().lcid;
  attr->memidConstructor = MEMBERID_NIL;
  attr->memidDestructor = MEMBERID_NIL;
  attr->cbAlignment = sizeof(void*);
  if (iface_) {
    attr->guid = *iface_->iid;
    attr->typekind = iface_->typeKind;
    attr->cFuncs = iface_->funcCount;
    attr->wTypeFlags = iface_->typeFlags;
    attr->cbSizeInstance = sizeof(void*);
    // The vtable size covers at least seven slots and grows to one past the highest vtableIndex. A
    // highest index of 9 gives ten slots, or 80 bytes with 8-byte pointers; a negative index
    // changes nothing.
    int slots = 7;
    for (WORD i = 0; i < iface_->funcCount; ++i) slots = std::max(slots, iface_->funcs[i].vtableIndex + 1);
    attr->cbSizeVft = static_cast<WORD>(slots * sizeof(void*));
  } else {
    attr->guid = *coclass_->clsid;
    attr->typekind = TKIND_COCLASS;
    // One entry for the default interface and a second if there is a source interface.
    // GetRefTypeOfImplType and GetImplTypeFlags accept the same index range.
    attr->cImplTypes = coclass_->sourceIid ? 2 : 1;
    attr->wTypeFlags = TYPEFLAG_FCANCREATE;
  }
  *out = attr;
  return S_OK;
}

HRESULT TypeInfo::GetFuncDesc(UINT index, FUNCDESC** out) {
  if (!out) return E_INVALIDARG;
  if (!iface_ || index >= iface_->funcCount) return TYPE_E_ELEMENTNOTFOUND;
  const FuncDesc& f = iface_->funcs[index];
  // The dispatch view: an [out, retval] parameter becomes the return type.
  // One block: the FUNCDESC, its ELEMDESCs, the TYPEDESCs that pointer
  // types point at, then the default values.
  WORD count = f.paramCount;
  const ParamDesc* retval = nullptr;
  // Only the last parameter can become the return value. Lowering count here takes it out of the
  // sizes and loops that follow.
  if (count > 0 && (f.params[count - 1].flags & PARAMFLAG_FRETVAL)) retval = &f.params[--count];
  // With three parameters, the last of them a retval, count is 2: the block holds one FUNCDESC,
  // three ELEMDESCs, three TYPEDESCs and two PARAMDESCEXs. The pointer steps below must follow the
  // same counts.
  size_t size = sizeof(FUNCDESC) + (count + 1) * (sizeof(ELEMDESC) + sizeof(TYPEDESC)) +
                count * sizeof(PARAMDESCEX);
  auto* bytes = static_cast<unsigned char*>(CoTaskMemAlloc(size));
  if (!bytes) return E_OUTOFMEMORY;
  // Zeroing leaves pparamdescex null for parameters without a default, which is how
  // ReleaseFuncDesc knows to skip them.
  std::memset(bytes, 0, size);
  auto* desc = reinterpret_cast<FUNCDESC*>(bytes);
  auto* elems = reinterpret_cast<ELEMDESC*>(bytes + sizeof(FUNCDESC));
  auto* inner = reinterpret_cast<TYPEDESC*>(elems + count + 1);
  auto* defaults = reinterpret_cast<PARAMDESCEX*>(inner + count + 1);
  desc->memid = f.dispid;
  desc->funckind = FUNC_DISPATCH;
  desc->invkind = f.invokeKind;
  desc->callconv = CC_STDCALL;
  desc->cParams = static_cast<SHORT>(count);
  // A byte offset: slot 9 gives 72 with 8-byte pointers. A negative index, for a function without
  // a slot, gives 0.
  desc->oVft = static_cast<SHORT>(f.vtableIndex < 0 ? 0 : f.vtableIndex * sizeof(void*));
  desc->lprgelemdescParam = count ? elems : nullptr;
  for (WORD i = 0; i < count; ++i) {
    const ParamDesc& p = f.params[i];
    Describe(p, &elems[i].tdesc, &inner[i]);
    elems[i].paramdesc.wParamFlags = p.flags;
    // Optional parameters that have a default value are not counted here; their default is
    // attached below.
    if ((p.flags & PARAMFLAG_FOPT) && !p.defaultValue) ++desc->cParamsOpt;
    if (p.defaultValue) {
      defaults[i].cBytes = sizeof(PARAMDESCEX);
      defaults[i].varDefaultValue.vt = VT_BSTR;
      // The string is a separate allocation outside the block, so ReleaseFuncDesc has to clear it.
      defaults[i].varDefaultValue.bstrVal = SysAllocString(p.defaultValue);
      elems[i].paramdesc.pparamdescex = &defaults[i];
    }
  }
  if (retval) {
    // The type is used as it stands, without the VT_PTR that Describe would add, because the value
    // is now returned and not written through a pointer.
    desc->elemdescFunc.tdesc.vt = retval->vt;
  } else {
    desc->elemdescFunc.tdesc.vt = VT_VOID;
  }
  *out = desc;
  return S_OK;
}

void TypeInfo::ReleaseFuncDesc(FUNCDESC* desc) {
  if (!desc) return;
  // The defaults lie inside the block, so their strings must be cleared before it is freed. A
  // function without parameters has a null array, but the loop does not run then.
  for (SHORT i = 0; i < desc->cParams; ++i) {
    PARAMDESCEX* ex = desc->lprgelemdescParam[i].paramdesc.pparamdescex;
    if (ex) VariantClear(&ex->varDefaultValue);
  }
  CoTaskMemFree(desc);
}

HRESULT TypeInfo::GetNames(MEMBERID memid, BSTR* names, UINT max, UINT* count) {
  if (!names || !count) return E_INVALIDARG;
  *count = 0;
  const FuncDesc* f = Member(memid);
  if (!f) return TYPE_E_ELEMENTNOTFOUND;
  // With no room for names this still succeeds and reports 0.
  if (max == 0) return S_OK;
  // The function's own name comes first, then its parameters in order. With max 2 and three
  // parameters, the caller gets the function and the first parameter.
  names[(*count)++] = SysAllocString(f->name);
  for (WORD i = 0; i < f->paramCount && *count < max; ++i) {
    // Left out because GetFuncDesc shows this parameter as the return type, so names and
    // parameters stay aligned.
    if (f->params[i].flags & PARAMFLAG_FRETVAL) continue;
    names[(*count)++] = SysAllocString(f->params[i].name);
  }
  return S_OK;
}

HRESULT TypeInfo::GetRefTypeOfImplType(UINT index, HREFTYPE* out) {
  if (!out) return E_INVALIDARG;
  if (!coclass_ || index >= (coclass_->sourceIid ? 2u : 1u)) return TYPE_E_ELEMENTNOTFOUND;
  // Index 1 is reached only when sourceIid is set, so the dereference is valid.
  const IID& iid = index == 0 ? *coclass_->defaultIid : *coclass_->sourceIid;
  const TypeLibDesc& lib = lib_->desc();
  for (UINT i = 0; i < lib.interfaceCount; ++i) {
    // The table position doubles as the reference, since interfaces come first in the type info
    // order. An interface the library does not describe ends in TYPE_E_ELEMENTNOTFOUND.
    if (*lib.interfaces[i].iid == iid) {
      *out = i;
      return S_OK;
    }
  }
  return TYPE_E_ELEMENTNOTFOUND;
}

HRESULT TypeInfo::GetImplTypeFlags(UINT index, INT* out) {
  if (!out) return E_INVALIDARG;
  if (!coclass_ || index >= (coclass_->sourceIid ? 2u : 1u)) return TYPE_E_ELEMENTNOTFOUND;
  *out = index == 0 ? IMPLTYPEFLAG_FDEFAULT : IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE;
  return S_OK;
}

HRESULT TypeInfo::GetDocumentation(MEMBERID memid, BSTR* name, BSTR* doc, DWORD* context, BSTR* file) {
  if (memid == MEMBERID_NIL) {
    if (iface_) {
      SetDocs(iface_->name, iface_->docString, name, doc, context, file);
    } else {
      SetDocs(coclass_->name, coclass_->docString, name, doc, context, file);
    }
    return S_OK;
  }
  const FuncDesc* f = Member(memid);
  if (!f) return TYPE_E_ELEMENTNOTFOUND;
  SetDocs(f->name, f->helpString, name, doc, context, file);
  return S_OK;
}

// An HREFTYPE from GetRefTypeOfImplType is a type index, so the library's lookup resolves it and
// adds the reference.
HRESULT TypeInfo::GetRefTypeInfo(HREFTYPE ref, ITypeInfo** out) { return lib_->GetTypeInfo(ref, out); }

HRESULT TypeInfo::GetContainingTypeLib(ITypeLib** lib, UINT* index) {
  if (!lib) return E_INVALIDARG;
  // The caller receives its own reference and must release it.
  lib_->AddRef();
  *lib = lib_;
  if (index) *index = index_;
  return S_OK;
}

std::string Utf8(const char16_t* text) { return core::Utf8FromUtf16(text); }

}  // namespace

// With a null module nothing is unloaded at the end. The caller must keep desc valid until the
// last reference to the library or its type infos is gone.
COMRT_API HRESULT CreateTypeLibFromDesc(const TypeLibDesc& desc, ITypeLib** out) {
  if (!out) return E_INVALIDARG;
  *out = new (std::nothrow) TypeLib(desc, nullptr);
  return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace qp::com

extern "C" COMRT_API HRESULT LoadTypeLibEx(LPCOLESTR szFile, REGKIND regkind, ITypeLib** pptlib) {
  if (!pptlib) return E_INVALIDARG;
  *pptlib = nullptr;
  if (!szFile || !*szFile) return E_INVALIDARG;
  std::string path = qp::com::Utf8(szFile);
  // A bare file name means the file here, not a search of the library path.
  if (path.find('/') == std::string::npos) path = "./" + path;
  // RTLD_NOW makes unresolved symbols fail here and not at a later call; RTLD_LOCAL keeps the
  // module's symbols out of other modules' lookups.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) return TYPE_E_CANTLOADLIBRARY;
  auto get = reinterpret_cast<QpGetResourceFn>(dlsym(module, "QpGetResource"));
  // A module that lacks the export is treated like one that lacks the resource.
  const QpResource* res = get ? get("TYPELIB", 1) : nullptr;
  if (!res || !res->data) {
    dlclose(module);
    return TYPE_E_CANTLOADLIBRARY;
  }
  // From here on the library owns the handle. The exits above close it by hand; the one below goes
  // through Release.
  auto* lib = new (std::nothrow) qp::com::TypeLib(*static_cast<const qp::com::TypeLibDesc*>(res->data), module);
  if (!lib) {
    dlclose(module);
    return E_OUTOFMEMORY;
  }
  // Only REGKIND_REGISTER registers; the other kinds just load.
  if (regkind == REGKIND_REGISTER) {
    HRESULT hr = RegisterTypeLib(lib, szFile, nullptr);
    if (FAILED(hr)) {
      // Drops the creator's reference. The output stays null, as set at the start.
      lib->Release();
      return hr;
    }
  }
  *pptlib = lib;
  return S_OK;
}
