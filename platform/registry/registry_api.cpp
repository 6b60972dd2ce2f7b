// The Win32-named registry functions over the key space. Every call takes
// the registry mutex, brings the hives it reads up to date and looks its key
// up again by path.
#include <optional>
#include <unordered_set>

#include "platform/registry/key_names.h"
#include "platform/registry/key_space.h"
#include "platform/registry/registry_generation.h"

namespace qp::registry {
namespace {

using Lock = std::lock_guard<std::mutex>;

// Holds the handles handed out and not yet closed. Membership is what makes a handle other than a
// predefined one valid, so a pointer is looked up here before it is dereferenced. Callers hold the
// registry mutex. The set is never destroyed, so calls made while the process exits still find it.
std::unordered_set<RegKeyObject*>& Handles() {
  static auto* handles = new std::unordered_set<RegKeyObject*>;
  return *handles;
}

// Gives the slot in both kPredefRoots and t_overrides, or -1 for other handles. The numbering must
// stay in step with kPredefRoots, and ClassesRootOverridden counts on 0 being HKCR.
int PredefIndex(HKEY key) {
  if (key == HKEY_CLASSES_ROOT) return 0;
  if (key == HKEY_CURRENT_USER) return 1;
  if (key == HKEY_LOCAL_MACHINE) return 2;
  return -1;
}

constexpr Root kPredefRoots[] = {Root::kClasses, Root::kUser, Root::kMachine};
// Each thread has its own slots, so reading or clearing one needs no lock. A slot holds a copy of
// root and path, not the handle, so an override outlives the closing of the handle it was set
// from.
thread_local std::optional<RegKeyObject> t_overrides[3];

// The key a handle names, with the thread's overrides of predefined keys.
LONG Resolve(HKEY key, RegKeyObject* target) {
  // Predefined keys are never entered in Handles(), so they must be sorted out before the
  // membership test, which would refuse them.
  if (int index = PredefIndex(key); index >= 0) {
    if (t_overrides[index]) {
      *target = *t_overrides[index];
    } else {
      *target = RegKeyObject{kPredefRoots[index], {}};
    }
    return ERROR_SUCCESS;
  }
  if (!key || !Handles().count(key)) return ERROR_INVALID_HANDLE;
  *target = *key;
  return ERROR_SUCCESS;
}

// Resolves key and refreshes what it reads; *view is the key as it is now.
LONG Prepare(HKEY key, RegKeyObject* target, KeyView* view) {
  LONG rc = Resolve(key, target);
  if (rc == ERROR_SUCCESS) rc = RefreshHives(target->root);
  if (rc != ERROR_SUCCESS) return rc;
  *view = ViewKey(*target);
  // A handle is only a path and does not keep its key alive. A key removed since it was opened is
  // reported here, and the same handle works again once the path exists again.
  return view->exists ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

// target extended by subkey; 87 for a malformed path.
LONG Below(const RegKeyObject& target, const char16_t* subkey, RegKeyObject* child) {
  KeyPath parts;
  if (!SplitSubkey(subkey, &parts)) return ERROR_INVALID_PARAMETER;
  *child = target;
  // When the subkey splits into no parts, child equals target; RegDeleteTreeW detects that case by
  // comparing path lengths.
  child->path.insert(child->path.end(), parts.begin(), parts.end());
  return ERROR_SUCCESS;
}

HKEY NewHandle(RegKeyObject target) {
  auto* handle = new RegKeyObject(std::move(target));
  Handles().insert(handle);
  return handle;
}

// On entry *chars is the buffer's capacity with the terminator, on success the length without it.
// A five-character name needs at least 6 and returns 5; given 5, the call fails with
// ERROR_MORE_DATA and leaves *chars as it was.
LONG CopyName(const std::u16string& name, LPWSTR buffer, DWORD* chars) {
  if (!buffer || !chars) return ERROR_INVALID_PARAMETER;
  if (*chars <= name.size()) return ERROR_MORE_DATA;
  std::memcpy(buffer, name.data(), name.size() * sizeof(char16_t));
  buffer[name.size()] = u'\0';
  *chars = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

// Hands out a value's data the Win32 way: a size query without a buffer, 234
// with the needed size when the buffer is too small.
LONG CopyData(const RegValue& value, DWORD* type, BYTE* data, DWORD* size) {
  if (data && !size) return ERROR_INVALID_PARAMETER;
  // Written before the size is checked, so a call that ends in ERROR_MORE_DATA still tells the
  // type.
  if (type) *type = value.type;
  const DWORD needed = static_cast<DWORD>(value.data.size());
  if (!size) return ERROR_SUCCESS;
  // For a 10-byte value and a 4-byte buffer, *size becomes 10 and nothing is copied. The same call
  // with null data succeeds with 10.
  if (data && *size < needed) {
    *size = needed;
    return ERROR_MORE_DATA;
  }
  if (data) std::memcpy(data, value.data.data(), needed);
  *size = needed;
  return ERROR_SUCCESS;
}

// The place of target\subkey for a removal: the user's side of a merged key
// when it is there.
LONG RemovalPlace(const RegKeyObject& key, Place* place) {
  if (key.path.empty()) return ERROR_ACCESS_DENIED;  // a root is never removed
  LONG rc = WritePlace(key, place);
  // The missing key is the one to be removed, not the caller's handle, so the error becomes "not
  // found".
  if (rc == ERROR_KEY_DELETED) return ERROR_FILE_NOT_FOUND;
  if (rc == ERROR_SUCCESS && place->synthetic) return ERROR_ACCESS_DENIED;  // read-only system view
  return rc;
}

// Looks the node up from the hive's root inside the update and removes it through its parent: for
// A\B\C it finds A\B and drops C. place.path therefore needs at least one part.
LONG RemoveNode(const Place& place, bool evenWithSubkeys) {
  return place.hive->Update([&](RegNode& root, bool* changed) {
    KeyPath parentPath(place.path.begin(), place.path.end() - 1);
    RegNode* parent = FindNode(root, parentPath);
    RegNode* node = parent ? parent->Child(place.path.back()) : nullptr;
    if (!node) return ERROR_FILE_NOT_FOUND;
    // Only subkeys block the removal; values go with their key.
    if (!evenWithSubkeys && !node->children.empty()) return ERROR_ACCESS_DENIED;
    parent->RemoveChild(place.path.back());
    *changed = true;
    return ERROR_SUCCESS;
  });
}

}  // namespace

bool ClassesRootOverridden() { return t_overrides[0].has_value(); }

}  // namespace qp::registry

using namespace qp::registry;

extern "C" {

COMRT_API LONG RegCreateKeyExW(HKEY key, LPCWSTR subkey, DWORD, LPWSTR, DWORD, REGSAM, void*,
                               HKEY* result, DWORD* disposition) {
  if (!result || !subkey) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  // *result is already null here, so a failure below leaves the caller without a stale handle.
  Lock lock(RegistryMutex());
  RegKeyObject parent, target;
  KeyView view;
  LONG rc = Prepare(key, &parent, &view);
  if (rc == ERROR_SUCCESS) rc = Below(parent, subkey, &target);
  if (rc != ERROR_SUCCESS) return rc;
  bool created = false;
  if (!ViewKey(target).exists) {
    Place place = CreatePlace(target);
    // The disposition follows what MakeNode reports inside the update, not the view taken before
    // it. If nothing was created, the hive is not marked changed.
    rc = place.hive->Update([&](RegNode& root, bool* changed) {
      MakeNode(root, place.path, &created);
      *changed = created;
      return ERROR_SUCCESS;
    });
    if (rc != ERROR_SUCCESS) return rc;
  }
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *result = NewHandle(std::move(target));
  return ERROR_SUCCESS;
}

COMRT_API LONG RegOpenKeyExW(HKEY key, LPCWSTR subkey, DWORD, REGSAM, HKEY* result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  Lock lock(RegistryMutex());
  RegKeyObject parent, target;
  KeyView view;
  LONG rc = Prepare(key, &parent, &view);
  if (rc == ERROR_SUCCESS) rc = Below(parent, subkey, &target);
  if (rc != ERROR_SUCCESS) return rc;
  // A missing target is "not found", while a handle whose own key is gone has already failed in
  // Prepare with ERROR_KEY_DELETED.
  if (!ViewKey(target).exists) return ERROR_FILE_NOT_FOUND;
  *result = NewHandle(std::move(target));
  return ERROR_SUCCESS;
}

COMRT_API LONG RegSetValueExW(HKEY key, LPCWSTR name, DWORD, DWORD type, const BYTE* data,
                              DWORD size) {
  RegValue value;
  value.name = name ? name : u"";
  value.type = type;
  // Null data is accepted only with size 0. The value is complete before the lock is taken, so bad
  // data is refused without touching a hive.
  if ((!data && size) || !NormalizeValue(type, data, size, &value.data))
    return ERROR_INVALID_PARAMETER;
  Lock lock(RegistryMutex());
  RegKeyObject target;
  KeyView view;
  Place place;
  LONG rc = Prepare(key, &target, &view);
  if (rc == ERROR_SUCCESS) rc = WritePlace(target, &place);
  if (rc != ERROR_SUCCESS) return rc;
  // The root of HKCR and keys of the system view come into being on write.
  const bool mayCreate = place.synthetic || target.path.empty();
  return place.hive->Update([&](RegNode& root, bool* changed) {
    // An ordinary key is only looked up, never made, so a write through an old handle cannot bring
    // a deleted key back.
    RegNode* node = mayCreate ? MakeNode(root, place.path, nullptr) : FindNode(root, place.path);
    if (!node) return ERROR_KEY_DELETED;
    node->SetValue(std::move(value));
    *changed = true;
    return ERROR_SUCCESS;
  });
}

COMRT_API LONG RegQueryValueExW(HKEY key, LPCWSTR name, DWORD*, DWORD* type, BYTE* data,
                                DWORD* size) {
  Lock lock(RegistryMutex());
  RegKeyObject target;
  KeyView view;
  if (LONG rc = Prepare(key, &target, &view); rc != ERROR_SUCCESS) return rc;
  // A null name means the default value, stored under the empty name. The pointer is used while
  // view is still in scope.
  const RegValue* value = view.Value(name ? name : u"");
  if (!value) return ERROR_FILE_NOT_FOUND;
  return CopyData(*value, type, data, size);
}

COMRT_API LONG RegDeleteValueW(HKEY key, LPCWSTR name) {
  Lock lock(RegistryMutex());
  RegKeyObject target;
  KeyView view;
  Place place;
  LONG rc = Prepare(key, &target, &view);
  if (rc == ERROR_SUCCESS) rc = WritePlace(target, &place);
  if (rc != ERROR_SUCCESS) return rc;
  if (place.synthetic) return ERROR_ACCESS_DENIED;
  const std::u16string valueName = name ? name : u"";
  return place.hive->Update([&](RegNode& root, bool* changed) {
    RegNode* node = FindNode(root, place.path);
    if (!node) return ERROR_KEY_DELETED;
    if (!node->RemoveValue(valueName)) return ERROR_FILE_NOT_FOUND;
    *changed = true;
    return ERROR_SUCCESS;
  });
}

// Handles open on the removed key stay in Handles() and must still be closed; until the path
// exists again, their use gives ERROR_KEY_DELETED.
COMRT_API LONG RegDeleteKeyW(HKEY key, LPCWSTR subkey) {
  if (!subkey) return ERROR_INVALID_PARAMETER;
  Lock lock(RegistryMutex());
  RegKeyObject parent, target;
  KeyView view;
  Place place;
  LONG rc = Prepare(key, &parent, &view);
  if (rc == ERROR_SUCCESS) rc = Below(parent, subkey, &target);
  if (rc == ERROR_SUCCESS) rc = RemovalPlace(target, &place);
  if (rc != ERROR_SUCCESS) return rc;
  return RemoveNode(place, false);
}

COMRT_API LONG RegDeleteTreeW(HKEY key, LPCWSTR subkey) {
  Lock lock(RegistryMutex());
  RegKeyObject parent, target;
  KeyView view;
  Place place;
  LONG rc = Prepare(key, &parent, &view);
  if (rc == ERROR_SUCCESS) rc = Below(parent, subkey, &target);
  if (rc != ERROR_SUCCESS) return rc;
  if (target.path.size() > parent.path.size()) {
    rc = RemovalPlace(target, &place);
    return rc == ERROR_SUCCESS ? RemoveNode(place, true) : rc;
  }
  // No subkey: the key stays, everything in it goes.
  rc = WritePlace(target, &place);
  if (rc != ERROR_SUCCESS) return rc;
  if (place.synthetic) return ERROR_ACCESS_DENIED;
  return place.hive->Update([&](RegNode& root, bool* changed) {
    RegNode* node = FindNode(root, place.path);
    // A root without a node has nothing to clear, which counts as success.
    if (!node) return target.path.empty() ? ERROR_SUCCESS : ERROR_KEY_DELETED;
    *changed = !node->children.empty() || !node->values.empty();
    node->children.clear();
    node->values.clear();
    return ERROR_SUCCESS;
  });
}

COMRT_API LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, DWORD* nameChars, DWORD*,
                             LPWSTR cls, DWORD* clsChars, FILETIME* lastWrite) {
  Lock lock(RegistryMutex());
  RegKeyObject target;
  KeyView view;
  if (LONG rc = Prepare(key, &target, &view); rc != ERROR_SUCCESS) return rc;
  // The list is built anew on each call, so an index is a position of the moment. With A, B and C,
  // deleting A after index 0 makes index 1 return C and skip B.
  const std::vector<std::u16string> names = view.SubkeyNames();
  if (index >= names.size()) return ERROR_NO_MORE_ITEMS;
  LONG rc = CopyName(names[index], name, nameChars);
  if (rc != ERROR_SUCCESS) return rc;
  // The class is always reported as empty; the terminator is written only if the buffer has room
  // for it.
  if (clsChars) {
    if (cls && *clsChars) cls[0] = u'\0';
    *clsChars = 0;
  }
  if (lastWrite) *lastWrite = FILETIME{};
  return ERROR_SUCCESS;
}

COMRT_API LONG RegEnumValueW(HKEY key, DWORD index, LPWSTR name, DWORD* nameChars, DWORD*,
                             DWORD* type, BYTE* data, DWORD* size) {
  Lock lock(RegistryMutex());
  RegKeyObject target;
  KeyView view;
  if (LONG rc = Prepare(key, &target, &view); rc != ERROR_SUCCESS) return rc;
  const std::vector<RegValue>& values = view.Values();
  if (index >= values.size()) return ERROR_NO_MORE_ITEMS;
  // The name is copied first, so *nameChars already holds the length if the data then turns out
  // too big. A caller that retries must set it back to the capacity: left at 5 for a
  // five-character name, the retry fails here.
  LONG rc = CopyName(values[index].name, name, nameChars);
  if (rc != ERROR_SUCCESS) return rc;
  return CopyData(values[index], type, data, size);
}

COMRT_API LONG RegCloseKey(HKEY key) {
  if (PredefIndex(key) >= 0) return ERROR_SUCCESS;
  Lock lock(RegistryMutex());
  // Erasing before the delete makes a second close of the same handle return ERROR_INVALID_HANDLE
  // instead of freeing it twice.
  if (!key || !Handles().erase(key)) return ERROR_INVALID_HANDLE;
  delete key;
  return ERROR_SUCCESS;
}

COMRT_API LONG RegOverridePredefKey(HKEY key, HKEY newKey) {
  int index = PredefIndex(key);
  if (index < 0) return ERROR_INVALID_HANDLE;
  if (!newKey) {
    t_overrides[index].reset();
    return ERROR_SUCCESS;
  }
  Lock lock(RegistryMutex());
  RegKeyObject target;
  // Resolve does not check that the key exists; a deleted one shows up at the next use. If newKey
  // is itself an overridden predefined key, its present target is copied, and later changes to
  // that override have no effect here.
  if (LONG rc = Resolve(newKey, &target); rc != ERROR_SUCCESS) return rc;
  t_overrides[index] = std::move(target);
  return ERROR_SUCCESS;
}

}  // extern "C"
