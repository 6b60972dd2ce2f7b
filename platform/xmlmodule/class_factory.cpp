/*
 * Makes instances of the class a module table entry describes, and holds the module-wide lock
 * count. A factory starts with one reference and deletes itself when Release drops the last.
 */
#include "platform/xmlmodule/class_factory.h"

namespace qp::xmlmodule {

std::atomic<long>& ServerLocks() {
  static std::atomic<long> locks{0};
  return locks;
}

HRESULT ClassFactory::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
  *ppv = static_cast<IClassFactory*>(this);
  AddRef();
  return S_OK;
}

ULONG ClassFactory::Release() {
  ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

HRESULT ClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  IUnknown* object = entry_.create();
  if (!object) return E_OUTOFMEMORY;
  HRESULT hr = object->QueryInterface(riid, ppv);
  // Gives up the creator's reference: after a successful query the caller's own keeps the object
  // alive, after a failed one this frees it.
  object->Release();
  return hr;
}

HRESULT ClassFactory::LockServer(BOOL lock) {
  if (lock) {
    ++ServerLocks();
  } else {
    --ServerLocks();
  }
  return S_OK;
}

}  // namespace qp::xmlmodule
