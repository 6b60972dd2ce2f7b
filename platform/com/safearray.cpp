// SAFEARRAY: a descriptor with the bounds, a data block of elements, and a
// 16-byte header before the descriptor that holds the element type (or the
// interface id for arrays of interfaces). Bounds are stored last dimension
// first; the first index varies fastest.
#include <utility>

#include "platform/com/oleauto_internal.h"

namespace {

// Builds, reads, writes, copies and destroys SAFEARRAYs behind the C entry points in the second
// half. SafeArrayCreate allocates the descriptor and the data as two zeroed blocks and records the
// element type as feature flags and in the header. Later calls choose how to copy or release an
// element from the flags alone, so ReleaseElements, CopyElement and SafeArrayPutElement must agree
// on them. BSTR, interface and VARIANT elements own their content, so values are duplicated or
// AddRef'd on the way in and out. Element access holds a lock through ArrayLock, and
// SafeArrayDestroy refuses an array that is still locked.
constexpr size_t kHeader = sizeof(GUID);
// Flags that describe the elements, not the allocation. SafeArrayCopy keeps just these, so the
// copy of a static or embedded array is a heap array that SafeArrayDestroy frees.
constexpr USHORT kTypeFlags =
    FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH | FADF_VARIANT | FADF_HAVEIID | FADF_HAVEVARTYPE | FADF_RECORD;
// Arrays not allocated by SafeArrayCreate: their memory is the owner's.
constexpr USHORT kForeignFlags = FADF_AUTO | FADF_STATIC | FADF_EMBEDDED;

char* HeaderOf(SAFEARRAY* psa) { return reinterpret_cast<char*>(psa) - kHeader; }
GUID* IidOf(SAFEARRAY* psa) { return reinterpret_cast<GUID*>(HeaderOf(psa)); }
// The last four bytes of the header, right before the descriptor. They overlap the end of the
// interface id, so a header holds one or the other.
DWORD* VartypeOf(SAFEARRAY* psa) { return reinterpret_cast<DWORD*>(psa) - 1; }

// sizeof(SAFEARRAY) already includes one bound, hence dims - 1: three dimensions need room for two
// more. dims must be at least 1, since the unsigned subtraction would wrap at 0.
size_t DescriptorSize(UINT dims) { return kHeader + sizeof(SAFEARRAY) + (dims - 1) * sizeof(SAFEARRAYBOUND); }

// Element count of all dimensions; false when it does not fit in memory.
bool ElementCount(const SAFEARRAY* psa, size_t* count) {
  // The product starts at 1: bounds of 3 and 4 elements give 12, and a dimension without elements
  // gives 0.
  size_t n = 1;
  for (USHORT d = 0; d < psa->cDims; ++d)
    if (__builtin_mul_overflow(n, size_t{psa->rgsabound[d].cElements}, &n)) return false;
  *count = n;
  return true;
}

// Checks the second multiplication, count times element size, for overflow too. The PTRDIFF_MAX
// cap keeps pointer differences within the block representable.
bool DataSize(const SAFEARRAY* psa, size_t* bytes) {
  size_t count;
  return ElementCount(psa, &count) && !__builtin_mul_overflow(count, size_t{psa->cbElements}, bytes) &&
         *bytes <= PTRDIFF_MAX;
}

// Interface types get FADF_HAVEIID instead of FADF_HAVEVARTYPE because their id fills the whole
// header and leaves no room for the type code.
USHORT FeaturesFor(VARTYPE vt) {
  switch (vt) {
    case VT_BSTR: return FADF_BSTR | FADF_HAVEVARTYPE;
    case VT_VARIANT: return FADF_VARIANT | FADF_HAVEVARTYPE;
    case VT_UNKNOWN: return FADF_UNKNOWN | FADF_HAVEIID;
    case VT_DISPATCH: return FADF_DISPATCH | FADF_HAVEIID;
    default: return FADF_HAVEVARTYPE;
  }
}

// A descriptor with its header, zeroed, cDims set; null when out of memory.
SAFEARRAY* AllocDescriptor(UINT dims) {
  size_t size = DescriptorSize(dims);
  char* block = static_cast<char*>(qp::com::TaskMemAllocZeroed(size));
  if (!block) return nullptr;
  // Callers see the address past the header, so the block can only be freed through HeaderOf, as
  // FreeDescriptor does.
  auto* psa = reinterpret_cast<SAFEARRAY*>(block + kHeader);
  psa->cDims = static_cast<USHORT>(dims);
  return psa;
}

void FreeDescriptor(SAFEARRAY* psa) { CoTaskMemFree(HeaderOf(psa)); }

// Sets flags, element size and header together, since the flags tell SafeArrayGetVartype which
// header form to read and AllocData needs cbElements.
void SetElementType(SAFEARRAY* psa, VARTYPE vt) {
  psa->fFeatures = FeaturesFor(vt);
  psa->cbElements = qp::com::ElementSize(vt);
  if (vt == VT_UNKNOWN)
    *IidOf(psa) = IID_IUnknown;
  else if (vt == VT_DISPATCH)
    *IidOf(psa) = IID_IDispatch;
  else
    *VartypeOf(psa) = vt;
}

// Needs cDims, the bounds and cbElements in place. Zeroed memory makes each owning element a valid
// empty one (null pointer or VT_EMPTY), so ReleaseElements can run on a partly filled array.
bool AllocData(SAFEARRAY* psa) {
  size_t bytes;
  if (!DataSize(psa, &bytes)) return false;
  psa->pvData = qp::com::TaskMemAllocZeroed(bytes);
  return psa->pvData != nullptr;
}

// Releases what the elements own, by the array's feature flags.
void ReleaseElements(SAFEARRAY* psa) {
  size_t count;
  if (!psa->pvData || !ElementCount(psa, &count)) return;
  if (psa->fFeatures & FADF_BSTR) {
    auto* items = static_cast<BSTR*>(psa->pvData);
    // The slot is nulled as its string is taken, so a second pass over memory that outlives
    // SafeArrayDestroy finds nothing to free.
    for (size_t k = 0; k < count; ++k) SysFreeString(std::exchange(items[k], nullptr));
  } else if (psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
    auto* items = static_cast<IUnknown**>(psa->pvData);
    for (size_t k = 0; k < count; ++k)
      if (IUnknown* p = std::exchange(items[k], nullptr)) p->Release();
  } else if (psa->fFeatures & FADF_VARIANT) {
    auto* items = static_cast<VARIANT*>(psa->pvData);
    for (size_t k = 0; k < count; ++k) VariantClear(&items[k]);
  }
}

// Byte offset of the element at indices (indices[0] is the first dimension,
// which varies fastest); false for an index out of its bounds.
bool Offset(const SAFEARRAY* psa, const LONG* indices, size_t* offset) {
  // stride is the number of cells one step in the current dimension skips. With sizes 3 and 4,
  // lower bounds 0 and 8-byte elements, indices {2, 1} give cell 2 + 1 * 3 = 5 and offset 40.
  size_t cell = 0, stride = 1;
  for (USHORT d = 0; d < psa->cDims; ++d) {
    // Bounds are stored in reverse, so indices[0] pairs with the last entry.
    const SAFEARRAYBOUND& b = psa->rgsabound[psa->cDims - 1 - d];
    // The 64-bit difference cannot overflow, even for index 2147483647 with lower bound -1.
    int64_t k = int64_t{indices[d]} - b.lLbound;
    if (k < 0 || k >= int64_t{b.cElements}) return false;
    cell += static_cast<size_t>(k) * stride;
    stride *= b.cElements;
  }
  *offset = cell * psa->cbElements;
  return true;
}

// Copies one element of the array's type from src to dest (dest empty).
HRESULT CopyElement(const SAFEARRAY* psa, const void* src, void* dest) {
  // dest is overwritten without releasing what it held, so a live value there would leak.
  if (psa->fFeatures & FADF_BSTR) {
    // Failure is read from ok and not from the returned pointer.
    bool ok;
    *static_cast<BSTR*>(dest) = qp::com::DuplicateBstr(*static_cast<BSTR const*>(src), &ok);
    return ok ? S_OK : E_OUTOFMEMORY;
  }
  if (psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
    IUnknown* p = *static_cast<IUnknown* const*>(src);
    if (p) p->AddRef();
    *static_cast<IUnknown**>(dest) = p;
    return S_OK;
  }
  if (psa->fFeatures & FADF_VARIANT) {
    // VariantCopy clears its destination first, so uninitialised memory must be made a valid empty
    // VARIANT before the call.
    VariantInit(static_cast<VARIANT*>(dest));
    return VariantCopy(static_cast<VARIANT*>(dest), static_cast<const VARIANT*>(src));
  }
  std::memcpy(dest, src, psa->cbElements);
  return S_OK;
}

// The held lock of a SafeArrayLock / SafeArrayUnlock pair.
class ArrayLock {
 public:
  explicit ArrayLock(SAFEARRAY* psa) : psa_(psa), hr_(SafeArrayLock(psa)) {}
  ~ArrayLock() {
    // A lock that was never taken must not be undone, or it would drop another holder's count.
    if (SUCCEEDED(hr_)) SafeArrayUnlock(psa_);
  }
  // A copy would unlock the array a second time.
  ArrayLock(const ArrayLock&) = delete;
  ArrayLock& operator=(const ArrayLock&) = delete;
  HRESULT status() const { return hr_; }

 private:
  SAFEARRAY* psa_;
  HRESULT hr_;
};

}  // namespace

extern "C" {

COMRT_API SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, const SAFEARRAYBOUND* bounds) {
  // cDims is a USHORT, which caps dims at 0xFFFF. The last test refuses type codes with modifier
  // bits such as VT_BYREF.
  if (!bounds || dims == 0 || dims > 0xFFFF || !qp::com::IsValidVariantType(vt | VT_ARRAY) ||
      (vt & ~VT_TYPEMASK))
    return nullptr;
  SAFEARRAY* psa = AllocDescriptor(dims);
  if (!psa) return nullptr;
  SetElementType(psa, vt);
  for (UINT d = 0; d < dims; ++d) psa->rgsabound[dims - 1 - d] = bounds[d];
  // No element exists yet, so freeing the descriptor is enough.
  if (!AllocData(psa)) {
    FreeDescriptor(psa);
    return nullptr;
  }
  return psa;
}

COMRT_API SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lbound, ULONG elements) {
  SAFEARRAYBOUND bound = {elements, lbound};
  return SafeArrayCreate(vt, 1, &bound);
}

COMRT_API HRESULT SafeArrayDestroy(SAFEARRAY* psa) {
  if (!psa) return S_OK;
  // Someone may still hold a pointer from SafeArrayAccessData.
  if (psa->cLocks) return DISP_E_ARRAYISLOCKED;
  ReleaseElements(psa);
  // The elements are released even for foreign arrays; only the two memory blocks stay with their
  // owner.
  if (psa->fFeatures & kForeignFlags) return S_OK;
  CoTaskMemFree(psa->pvData);
  FreeDescriptor(psa);
  return S_OK;
}

COMRT_API UINT SafeArrayGetDim(SAFEARRAY* psa) { return psa ? psa->cDims : 0; }

COMRT_API UINT SafeArrayGetElemsize(SAFEARRAY* psa) { return psa ? psa->cbElements : 0; }

COMRT_API HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT dim, LONG* lbound) {
  if (!psa || !lbound) return E_INVALIDARG;
  // dim counts from 1. Of three dimensions, dim 1 is found at rgsabound[2] and dim 3 at
  // rgsabound[0].
  if (dim < 1 || dim > psa->cDims) return DISP_E_BADINDEX;
  *lbound = psa->rgsabound[psa->cDims - dim].lLbound;
  return S_OK;
}

COMRT_API HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT dim, LONG* ubound) {
  if (!psa || !ubound) return E_INVALIDARG;
  if (dim < 1 || dim > psa->cDims) return DISP_E_BADINDEX;
  // Five elements from lower bound 1 end at 5. An empty dimension from 0 gives -1, so a loop from
  // lower to upper bound does not run.
  const SAFEARRAYBOUND& b = psa->rgsabound[psa->cDims - dim];
  *ubound = static_cast<LONG>(int64_t{b.lLbound} + int64_t{b.cElements} - 1);
  return S_OK;
}

COMRT_API HRESULT SafeArrayLock(SAFEARRAY* psa) {
  if (!psa) return E_INVALIDARG;
  // Adds first and takes the step back when over the limit, so concurrent callers cannot slip past
  // a separate check.
  ULONG locks = __atomic_add_fetch(&psa->cLocks, 1, __ATOMIC_ACQ_REL);
  if (locks > 0xFFFF) {  // as many as Windows allows
    __atomic_sub_fetch(&psa->cLocks, 1, __ATOMIC_ACQ_REL);
    return E_UNEXPECTED;
  }
  return S_OK;
}

COMRT_API HRESULT SafeArrayUnlock(SAFEARRAY* psa) {
  if (!psa) return E_INVALIDARG;
  ULONG locks = __atomic_load_n(&psa->cLocks, __ATOMIC_ACQUIRE);
  // A failed exchange reloads locks, so zero is tested again before each attempt and the count
  // cannot wrap below it.
  do {
    if (locks == 0) return E_UNEXPECTED;
  } while (!__atomic_compare_exchange_n(&psa->cLocks, &locks, locks - 1, false, __ATOMIC_ACQ_REL,
                                        __ATOMIC_ACQUIRE));
  return S_OK;
}

// On success the lock stays held until SafeArrayUnaccessData; on failure the caller gets a null
// pointer and owes no unlock.
COMRT_API HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** data) {
  if (!psa || !data) return E_INVALIDARG;
  HRESULT hr = SafeArrayLock(psa);
  *data = SUCCEEDED(hr) ? psa->pvData : nullptr;
  return hr;
}

COMRT_API HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) { return SafeArrayUnlock(psa); }

COMRT_API HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* indices, void* out) {
  if (!psa || !indices || !out) return E_INVALIDARG;
  ArrayLock lock(psa);
  if (FAILED(lock.status())) return lock.status();
  size_t offset;
  if (!Offset(psa, indices, &offset)) return DISP_E_BADINDEX;
  // out receives its own copy or reference, made before the lock is dropped, and the caller must
  // release it.
  return CopyElement(psa, static_cast<char*>(psa->pvData) + offset, out);
}

// BSTR and interface arrays take the value itself; all others a pointer to it.
COMRT_API HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* indices, void* value) {
  if (!psa || !indices) return E_INVALIDARG;
  bool byValue = psa->fFeatures & (FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH);
  // For BSTR and interface arrays value is the element itself, so null is allowed; an interface
  // slot is then emptied.
  if (!value && !byValue) return E_INVALIDARG;
  ArrayLock lock(psa);
  if (FAILED(lock.status())) return lock.status();
  size_t offset;
  if (!Offset(psa, indices, &offset)) return DISP_E_BADINDEX;
  void* slot = static_cast<char*>(psa->pvData) + offset;
  if (psa->fFeatures & FADF_VARIANT)
    return VariantCopy(static_cast<VARIANT*>(slot), static_cast<VARIANT*>(value));
  if (psa->fFeatures & FADF_BSTR) {
    bool ok;
    // Copying before freeing keeps the old string on failure and also works when value is the
    // string already in the slot.
    BSTR copy = qp::com::DuplicateBstr(static_cast<BSTR>(value), &ok);
    if (!ok) return E_OUTOFMEMORY;
    SysFreeString(std::exchange(*static_cast<BSTR*>(slot), copy));
    return S_OK;
  }
  if (byValue) {
    auto* p = static_cast<IUnknown*>(value);
    // AddRef comes before the old pointer's Release, so storing the same object again cannot
    // destroy it in between.
    if (p) p->AddRef();
    if (IUnknown* old = std::exchange(*static_cast<IUnknown**>(slot), p)) old->Release();
    return S_OK;
  }
  std::memcpy(slot, value, psa->cbElements);
  return S_OK;
}

COMRT_API HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* vt) {
  if (!psa || !vt) return E_INVALIDARG;
  if (psa->fFeatures & FADF_RECORD) {
    *vt = VT_RECORD;
  } else if (psa->fFeatures & FADF_HAVEIID) {
    *vt = *IidOf(psa) == IID_IUnknown ? VT_UNKNOWN : VT_DISPATCH;
  } else if (psa->fFeatures & FADF_HAVEVARTYPE) {
    *vt = static_cast<VARTYPE>(*VartypeOf(psa));
  } else {
    return E_INVALIDARG;
  }
  return S_OK;
}

COMRT_API HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  if (!psa) return S_OK;
  size_t count, bytes;
  if (!ElementCount(psa, &count) || !DataSize(psa, &bytes)) return E_OUTOFMEMORY;
  SAFEARRAY* copy = AllocDescriptor(psa->cDims);
  if (!copy) return E_OUTOFMEMORY;
  // Only arrays that say so carry the header (foreign ones may not).
  bool header = psa->fFeatures & (FADF_HAVEIID | FADF_HAVEVARTYPE);
  if (header) std::memcpy(HeaderOf(copy), HeaderOf(psa), kHeader);
  // Brings over the bounds and the element size, but also the source's flags, lock count and data
  // pointer, which the next lines replace.
  std::memcpy(copy, psa, DescriptorSize(psa->cDims) - kHeader);
  copy->fFeatures = psa->fFeatures & kTypeFlags;
  copy->cLocks = 0;
  copy->pvData = nullptr;
  if (!AllocData(copy)) {
    FreeDescriptor(copy);
    return E_OUTOFMEMORY;
  }
  // A source without data yields a copy whose elements are all zero.
  if (!psa->pvData) count = 0;
  const char* from = static_cast<const char*>(psa->pvData);
  char* to = static_cast<char*>(copy->pvData);
  for (size_t k = 0; k < count; ++k) {
    HRESULT hr = CopyElement(psa, from + k * psa->cbElements, to + k * psa->cbElements);
    if (FAILED(hr)) {
      // Elements not reached yet are still zero, so destroying the partial copy releases just what
      // was copied.
      SafeArrayDestroy(copy);
      return hr;
    }
  }
  *out = copy;
  return S_OK;
}
}
