/*
 * Hands out class objects that forward creation to one stored creator function. The reference
 * count also drives the module lock, so a factory held only by the cache leaves the module free to
 * unload.
 */
#include "frame/class_factory.h"

#include <new>

#include "frame/module.h"

namespace qp::frame {

HRESULT CClassFactory::Create(InstanceCreator creator, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  auto* factory = new (std::nothrow) CClassFactory(creator);
  if (!factory) return E_OUTOFMEMORY;
  // The count goes to 1 here, to 2 in a successful query and back to 1 on Release, so the module
  // lock taken on the way is given back. A refused riid leaves 1, and Release deletes the factory.
  factory->AddRef();
  HRESULT hr = factory->QueryInterface(riid, ppv);
  factory->Release();
  return hr;
}

HRESULT CClassFactory::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
  *ppv = static_cast<IClassFactory*>(this);
  AddRef();
  return S_OK;
}

ULONG CClassFactory::AddRef() {
  ULONG refs = ++refs_;
  if (refs == 2) Module().Lock();  // the first reference beyond the cache's
  return refs;
}

ULONG CClassFactory::Release() {
  ULONG refs = --refs_;
  if (refs == 0) {
    delete this;
  } else if (refs == 1) {
    Module().Unlock();
  }
  return refs;
}

HRESULT CClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (outer && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
  return creator_(outer, riid, ppv);
}

HRESULT CClassFactory::LockServer(BOOL lock) {
  if (lock) {
    Module().Lock();
  } else {
    Module().Unlock();
  }
  return S_OK;
}

}  // namespace qp::frame
