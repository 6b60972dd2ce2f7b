// ISupportErrorInfo for the classes that raise error info: yes for the
// class's own dual interface, no for anything else (IDispatch included).
#pragma once

#include "platform/com/unknown.h"

namespace qp::frame {

template <const IID* piid>
class SupportErrorInfoImpl : public ISupportErrorInfo {
 public:
  HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID riid) override {
    return riid == *piid ? S_OK : S_FALSE;
  }

 protected:
  // The part of the class's GetInterface that answers for ISupportErrorInfo.
  void* ErrorInfoInterface(REFIID riid) {
    return riid == IID_ISupportErrorInfo ? static_cast<ISupportErrorInfo*>(this) : nullptr;
  }
};

}  // namespace qp::frame
