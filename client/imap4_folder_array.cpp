/*
 * Reads folder references out of a SAFEARRAY carried in a VARIANT and writes them back in the same
 * form. Reading takes two passes: ArrayOf finds the array and Interfaces takes references to its
 * elements under the array lock, then AddFolder queries those items once the lock is gone.
 * MakeFolderArray goes the opposite way, and FolderCollectionFromArray adds what was read to a new
 * collection. CopyDereferenced stands apart and copies a single VARIANT by value.
 */
#include "client/imap4_folder_array.h"

#include "frame/companion.h"

namespace {

using qp::frame::ComPtr;

// The array a VARIANT holds, looking through references; null for others.
SAFEARRAY* ArrayOf(const VARIANT& v, VARTYPE* elementType) {
  const VARIANT* value = &v;
  // One level of VARIANT reference is followed; the VARIANT behind it must then hold the array
  // itself or a reference to one.
  if (value->vt == (VT_BYREF | VT_VARIANT)) {
    value = value->pvarVal;
    if (!value) return nullptr;
  }
  if (!(value->vt & VT_ARRAY)) return nullptr;
  *elementType = value->vt & VT_TYPEMASK;
  if (!(value->vt & VT_BYREF)) return value->parray;
  return value->pparray ? *value->pparray : nullptr;
}

// The pointer is borrowed from the element and stays good only as long as the element does; the
// caller takes its own reference.
IUnknown* InterfaceOf(const VARIANT& element) {
  switch (element.vt) {
    case VT_DISPATCH:
    case VT_UNKNOWN:
      return element.punkVal;
    case VT_BYREF | VT_DISPATCH:
    case VT_BYREF | VT_UNKNOWN:
      return element.ppunkVal ? *element.ppunkVal : nullptr;
    default:
      return nullptr;
  }
}

void AddFolder(IUnknown* item, FolderRefs& out) {
  ComPtr<IImap4Folder> folder;
  if (item && SUCCEEDED(item->QueryInterface(IID_IImap4Folder, folder.put_void())) && folder) {
    out.push_back(std::move(folder));
  }
}

ULONG ElementCount(const SAFEARRAY& array) {
  // An array without dimensions counts 0 elements; one of 2 by 3 gives 1 * 2 * 3 = 6.
  ULONG count = array.cDims ? 1 : 0;
  for (USHORT d = 0; d < array.cDims; ++d) count *= array.rgsabound[d].cElements;
  return count;
}

// The interface pointers of the elements, each with a reference, taken while
// the array is locked; the folders are asked for afterwards, when the host's
// code may run.
std::vector<ComPtr<IUnknown>> Interfaces(SAFEARRAY* array, VARTYPE type) {
  std::vector<ComPtr<IUnknown>> items;
  // The element size must agree with the element type, because the loop below steps through the
  // raw data as that type.
  bool variants = type == VT_VARIANT && array->cbElements == sizeof(VARIANT);
  bool pointers = (type == VT_DISPATCH || type == VT_UNKNOWN) && array->cbElements == sizeof(IUnknown*);
  void* data = nullptr;
  if ((!variants && !pointers) || FAILED(SafeArrayAccessData(array, &data))) return items;
  ULONG count = data ? ElementCount(*array) : 0;
  for (ULONG i = 0; i < count; ++i) {
    IUnknown* item = variants ? InterfaceOf(static_cast<VARIANT*>(data)[i]) : static_cast<IUnknown**>(data)[i];
    // Null elements are kept here and dropped later by AddFolder.
    items.push_back(ComPtr<IUnknown>::Share(item));
  }
  SafeArrayUnaccessData(array);
  return items;
}

}  // namespace

FolderRefs FolderElements(const VARIANT& folders) {
  FolderRefs result;
  VARTYPE type = VT_EMPTY;
  SAFEARRAY* array = ArrayOf(folders, &type);
  if (!array) return result;
  for (const ComPtr<IUnknown>& item : Interfaces(array, type)) AddFolder(item.get(), result);
  return result;
}

bool MakeFolderArray(const FolderRefs& folders, VARIANT* out) {
  VariantInit(out);
  SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(folders.size()));
  if (!array) return false;
  VARIANT* elements = nullptr;
  if (FAILED(SafeArrayAccessData(array, reinterpret_cast<void**>(&elements)))) {
    SafeArrayDestroy(array);
    return false;
  }
  for (size_t i = 0; i < folders.size(); ++i) {
    elements[i].vt = VT_DISPATCH;
    // The detached reference now belongs to the element and is released when the array is
    // destroyed.
    elements[i].pdispVal = ComPtr<IImap4Folder>::Share(folders[i].get()).detach();
  }
  SafeArrayUnaccessData(array);
  out->vt = VT_ARRAY | VT_VARIANT;
  out->parray = array;
  return true;
}

HRESULT FolderCollectionFromArray(const VARIANT& folders, IFolderCollection** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  ComPtr<IFolderCollection> collection;
  HRESULT hr = qp::frame::CreateCompanion(CLSID_FolderCollection, IID_IFolderCollection, collection.put());
  if (FAILED(hr)) return hr;
  for (const ComPtr<IImap4Folder>& folder : FolderElements(folders)) collection->Add(folder.get());
  *out = collection.detach();
  return S_OK;
}

HRESULT CopyDereferenced(VARIANT* dest, const VARIANT& src) {
  VARIANT copy;
  VariantInit(&copy);
  HRESULT hr = VariantCopyInd(&copy, &src);
  // The first copy follows one reference; if that led to a VARIANT holding another, the second
  // pass resolves it in place.
  if (SUCCEEDED(hr) && (copy.vt & VT_BYREF)) hr = VariantCopyInd(&copy, &copy);
  if (FAILED(hr)) {
    VariantClear(&copy);
    return hr;
  }
  // dest is cleared after the copy exists, so src may be dest itself, and a failed copy leaves
  // dest as it was. The plain assignment below hands the value over, which is why copy is not
  // cleared on success.
  hr = VariantClear(dest);
  if (FAILED(hr)) {
    VariantClear(&copy);
    return hr;
  }
  *dest = copy;
  return S_OK;
}
