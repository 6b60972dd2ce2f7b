// The class factory every class shares: it serves one instance creator. The
// module's cache holds one reference that does not count as a module lock;
// every reference a host holds beyond it does.
#pragma once

#include <atomic>

#include "frame/object_map.h"

namespace qp::frame {

class CClassFactory final : public IClassFactory {
 public:
  // The object map's factory creator.
  static HRESULT Create(InstanceCreator creator, REFIID riid, void** ppv);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override;
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

 private:
  explicit CClassFactory(InstanceCreator creator) : creator_(creator) {}
  ~CClassFactory() = default;

  std::atomic<ULONG> refs_{0};
  InstanceCreator creator_;
};

}  // namespace qp::frame
