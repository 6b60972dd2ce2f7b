// The method boundary: no C++ exception leaves a member of the component's
// interfaces. The generated layers (QuillpostObj_boundary.h) override every
// member of every dual interface a class implements and run the class's own
// member through CallAtBoundary, so the classes themselves stay plain C++.
//
// A class may add, found by name on the class itself:
//   Entry EnterCall();            // before the member; Entry::Status() fails
//                                 // the call, its destructor runs after it
//   HRESULT BoundaryFailure(HRESULT status);  // records and raises a failure
// ComObjectRoot gives the default entry (nothing checked); the default
// failure raises error info as the class table marks the class.
#pragma once

#include "QuillpostObj_boundary.h"
#include "platform/com/unknown.h"

namespace qp::frame {

// The entry of a class that checks nothing.
struct OpenEntry {
  HRESULT Status() const { return S_OK; }
};

// The status for the exception being handled: E_OUTOFMEMORY for a failed
// allocation, E_UNEXPECTED for anything else. Call only inside a catch.
HRESULT CurrentExceptionStatus() noexcept;

// Raises error info for a failed status of a member of iid, as the class
// whose dual interface iid is raises its other failures: the ProgID as
// source, the native error text as description; nothing for a class the
// table marks without error info.
void RaiseBoundaryError(const IID& iid, HRESULT status) noexcept;

// The error number a status stands for in an error record: the system error
// of a 0x8007xxxx status, any other status as it is.
inline DWORD NativeCodeOfStatus(HRESULT status) {
  const auto code = static_cast<DWORD>(status);
  return (code & 0xFFFF0000u) == 0x80070000u ? code & 0xFFFFu : code;
}

// The error raiser the module installs (it knows the error texts and
// formats); without one nothing is raised.
using BoundaryErrorRaiser = void (*)(REFCLSID clsid, HRESULT status);
bool InstallBoundaryErrorRaiser(BoundaryErrorRaiser raiser);

template <class Impl>
HRESULT ReportBoundaryFailure(Impl& impl, const IID& iid, HRESULT status) noexcept {
  try {
    if constexpr (requires { impl.BoundaryFailure(status); }) {
      return impl.BoundaryFailure(status);
    } else {
      RaiseBoundaryError(iid, status);
    }
  } catch (...) {
    // Even the report could not be made: the status alone says it.
  }
  return status;
}

template <class Impl, class Call>
HRESULT CallAtBoundary(Impl& impl, const IID& iid, Call&& call) noexcept {
  try {
    auto entry = impl.EnterCall();
    if (FAILED(entry.Status())) return entry.Status();
    return call();
  } catch (...) {
    return ReportBoundaryFailure(impl, iid, CurrentExceptionStatus());
  }
}

// For the frame's own helper objects (connection points, enumerators),
// which raise no error info: the call's status, or the exception's.
template <class Call>
HRESULT CallGuarded(Call&& call) noexcept {
  try {
    return call();
  } catch (...) {
    return CurrentExceptionStatus();
  }
}

}  // namespace qp::frame
