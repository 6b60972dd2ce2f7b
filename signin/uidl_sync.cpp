// Bringing the records of one account in step with a server listing: every
// record the listing no longer holds is removed.
#include <vector>

#include "frame/com_ptr.h"
#include "signin/bstr_text.h"
#include "signin/uidl_keys.h"
#include "signin/uidl_manager.h"

using qp::frame::ComPtr;

namespace {

// The UIDL is stored joined to the account key, so that the set can be compared directly with the
// records' keys.
void AddListed(IMailInfo* info, const std::u16string& serverUser, std::unordered_set<std::u16string>* listed) {
  BSTR uidl = nullptr;
  info->get_UIDL(&uidl);
  listed->insert(qp::signin::MakeRecordKey(serverUser, qp::signin::TakeBstr(uidl)));
}

// The element's IMailInfo when it holds an object that has one.
ComPtr<IMailInfo> InfoOf(const VARIANT& element) {
  ComPtr<IMailInfo> info;
  // Both types hold their pointer in the same union, and IDispatch derives from IUnknown, so
  // punkVal serves for either.
  if ((V_VT(&element) == VT_DISPATCH || V_VT(&element) == VT_UNKNOWN) && element.punkVal) {
    element.punkVal->QueryInterface(IID_IMailInfo, info.put_void());
  }
  return info;
}

// The one-dimensional VARIANT array a SyncUIDL argument holds, directly or
// through a reference; null for anything else.
SAFEARRAY* VariantArrayOf(const VARIANT& value) {
  const VARIANT* held = &value;
  // One level of reference is followed, for hosts that pass a variable instead of its value.
  if (V_VT(held) == (VT_BYREF | VT_VARIANT) && held->pvarVal) held = held->pvarVal;
  if (V_VT(held) != (VT_ARRAY | VT_VARIANT) || !held->parray) return nullptr;
  // The array still belongs to the argument; the caller must not destroy it.
  return SafeArrayGetDim(held->parray) == 1 ? held->parray : nullptr;
}

// The collection a reference to a VARIANT holds; null for anything else.
ComPtr<IMailInfoCollection> CollectionOf(const VARIANT& value) {
  ComPtr<IMailInfoCollection> infos;
  // A collection passed directly, without the reference, gives null here.
  if (V_VT(&value) != (VT_BYREF | VT_VARIANT) || !value.pvarVal) return infos;
  const VARIANT& held = *value.pvarVal;
  if ((V_VT(&held) == VT_DISPATCH || V_VT(&held) == VT_UNKNOWN) && held.punkVal) {
    held.punkVal->QueryInterface(IID_IMailInfoCollection, infos.put_void());
  }
  return infos;
}

void AddArrayListed(SAFEARRAY* array, const std::u16string& serverUser, std::unordered_set<std::u16string>* listed) {
  LONG lower = 0;
  // The starting bounds form an empty range. Both bounds are inclusive and the lower need not be
  // 0: 1 to 3 visits three elements.
  LONG upper = -1;
  SafeArrayGetLBound(array, 1, &lower);
  SafeArrayGetUBound(array, 1, &upper);
  for (LONG i = lower; i <= upper; ++i) {
    VARIANT element;
    VariantInit(&element);
    if (SUCCEEDED(SafeArrayGetElement(array, &i, &element))) {
      if (ComPtr<IMailInfo> info = InfoOf(element)) AddListed(info.get(), serverUser, listed);
    }
    // SafeArrayGetElement hands out a copy with its own reference to the object, which must be
    // released on each turn.
    VariantClear(&element);
  }
}

}  // namespace

// With "7" and "9" recorded for an account and "7" and "8" listed, "9" is removed; "8" is not
// added. An empty set removes each live record of the account.
void CUIDLManager::RemoveUnlisted(const std::u16string& serverUser,
                                  const std::unordered_set<std::u16string>& listed) {
  std::vector<std::u16string> unlisted;
  for (const auto& record : m_Records.All()) {
    if (record->removed || listed.count(record->key)) continue;
    BSTR owner = nullptr;
    record->item->get_ServerUser(&owner);
    // The account is read from the item, so a record whose ServerUser a host has changed no longer
    // takes part in its old account's sync.
    if (qp::signin::TakeBstr(owner) == serverUser) unlisted.push_back(record->key);
  }
  // Removal waits until the walk is done and works on copied keys.
  for (const std::u16string& key : unlisted) m_Records.Remove(key);
}

HRESULT CUIDLManager::SyncUIDLEX(IMailServer* oServer, IMailInfoCollection* Infos) {
  // A null collection changes nothing, unlike an empty one, which clears the account.
  if (!oServer || !Infos) return S_OK;
  const std::u16string serverUser = qp::signin::MakeServerUserKey(oServer);
  LONG count = 0;
  Infos->get_Count(&count);
  // The number only sizes the hash table in advance; the set can still grow.
  std::unordered_set<std::u16string> listed(static_cast<size_t>(count) + 128);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IMailInfo> info;
    // An entry that cannot be fetched adds no key, so its record counts as unlisted.
    if (SUCCEEDED(Infos->get_Item(i, info.put())) && info) AddListed(info.get(), serverUser, &listed);
  }
  RemoveUnlisted(serverUser, listed);
  return S_OK;
}

HRESULT CUIDLManager::SyncUIDL(IMailServer* oServer, VARIANT Infos) {
  if (!oServer) return S_OK;
  // The collection form is tried first; the array form below ends in the same removal step.
  if (ComPtr<IMailInfoCollection> collection = CollectionOf(Infos)) {
    return SyncUIDLEX(oServer, collection.get());
  }
  SAFEARRAY* array = VariantArrayOf(Infos);
  // Returning here matters: going on with an empty set would remove the whole account.
  if (!array) return S_OK;
  const std::u16string serverUser = qp::signin::MakeServerUserKey(oServer);
  std::unordered_set<std::u16string> listed;
  AddArrayListed(array, serverUser, &listed);
  RemoveUnlisted(serverUser, listed);
  return S_OK;
}
