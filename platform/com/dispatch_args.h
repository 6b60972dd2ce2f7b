// The arguments of one late-bound call: DISPPARAMS mapped onto the
// member's parameters, coerced to their declared types, and written back.
#pragma once

#include <vector>

#include "platform/com/typelib_desc.h"

namespace qp::com {

class DispatchArgs {
 public:
  DispatchArgs(const FuncDesc& func, DISPPARAMS* params);
  ~DispatchArgs();
  DispatchArgs(const DispatchArgs&) = delete;
  DispatchArgs& operator=(const DispatchArgs&) = delete;

  // Maps and coerces; on failure *argErr names the offending rgvarg slot
  // where there is one.
  HRESULT Prepare(UINT* argErr);
  VARIANT* values() { return values_.data(); }
  // Copies out-values that went through a VT_BYREF|VT_VARIANT back to the caller.
  void WriteBack(bool succeeded);

 private:
  struct Slot {
    VARIANT* source = nullptr;  // caller's argument, null when missing
    UINT index = 0;             // its position in rgvarg
    bool clear = false;         // values_[i] is ours to clear
    VARIANT* target = nullptr;  // write-back destination
    VARIANT storage;            // out-value storage for write-back
  };
  HRESULT MapArguments(UINT* argErr);
  HRESULT PrepareIn(size_t i);
  HRESULT PrepareInterface(size_t i);
  HRESULT PrepareOut(size_t i);
  HRESULT PrepareMissing(size_t i);

  const FuncDesc& func_;
  DISPPARAMS empty_{};
  DISPPARAMS* params_;
  size_t count_;  // parameters without the retval
  std::vector<VARIANT> values_;
  std::vector<Slot> slots_;
};

}  // namespace qp::com
