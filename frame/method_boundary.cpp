#include "frame/method_boundary.h"

#include <atomic>
#include <exception>
#include <new>

#include "QuillpostObj_classes.h"

namespace qp::frame {
namespace {

std::atomic<BoundaryErrorRaiser> g_raiser{nullptr};

const gen::ClassInfo* ClassOfInterface(const IID& iid) {
  for (const gen::ClassInfo& info : gen::kClasses) {
    if (*info.iid == iid) return &info;
  }
  return nullptr;
}

}  // namespace

HRESULT CurrentExceptionStatus() noexcept {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    // Nothing of ours throws on purpose: any other exception is a fault.
    return E_UNEXPECTED;
  }
}

void RaiseBoundaryError(const IID& iid, HRESULT status) noexcept {
  const gen::ClassInfo* info = ClassOfInterface(iid);
  BoundaryErrorRaiser raiser = g_raiser.load();
  if (!info || !info->errorInfo || !raiser) return;
  try {
    raiser(*info->clsid, status);
  } catch (...) {
    // No memory even for the error info: the status alone reports it.
  }
}

bool InstallBoundaryErrorRaiser(BoundaryErrorRaiser raiser) {
  g_raiser = raiser;
  return true;
}

}  // namespace qp::frame
