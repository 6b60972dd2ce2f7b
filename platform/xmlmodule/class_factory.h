// The class factory of one class of the module.
#pragma once

#include <atomic>

#include "platform/xmlmodule/module_classes.h"

namespace qp::xmlmodule {

class ClassFactory final : public IClassFactory {
 public:
  explicit ClassFactory(const ModuleClass& entry) : entry_(entry) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override;
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

 private:
  const ModuleClass& entry_;
  std::atomic<ULONG> refs_{1};
};

// Locks taken by LockServer and factories alive, for DllCanUnloadNow.
std::atomic<long>& ServerLocks();

}  // namespace qp::xmlmodule
