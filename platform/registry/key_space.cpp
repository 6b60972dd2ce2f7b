/*
 * Maps a root and path onto the two hives, for reading and for writing. The hives are searched as
 * they stand in memory, so RefreshHives has to run first for current data; then ViewKey tells what
 * a read sees, WritePlace where a change to an existing key goes, and CreatePlace where a new key
 * goes. HKCR paths get Software\Classes put in front before the lookup. Views hold borrowed
 * pointers into the hive trees, so they must not outlive a change that removes those nodes.
 */
#include "platform/registry/key_space.h"

#include "platform/registry/key_names.h"
#include "platform/registry/mime_types.h"

namespace qp::registry {
namespace {

HiveFile& MachineHive() {
  static HiveFile* hive = new HiveFile("HKLM");  // lives as long as the process
  return *hive;
}

HiveFile& UserHive() {
  static HiveFile* hive = new HiveFile("HKCU");
  return *hive;
}

KeyPath ClassesPath(const KeyPath& path) {
  KeyPath full{u"Software", u"Classes"};
  full.insert(full.end(), path.begin(), path.end());
  return full;
}

// HKCR\.ext with "Content Type" from the system table.
bool SystemExtensionKey(const KeyPath& path, std::vector<RegValue>* values) {
  // Only a single part such as .txt qualifies; a lone dot or a key below the extension does not.
  if (path.size() != 1 || path[0].size() < 2 || path[0][0] != u'.') return false;
  std::u16string type;
  if (!SystemContentType(std::u16string_view(path[0]).substr(1), &type)) return false;
  RegValue value;
  value.name = u"Content Type";
  value.type = REG_SZ;
  // Stored strings carry their terminator: text/css takes 9 units, so 18 bytes.
  type.push_back(u'\0');
  const BYTE* bytes = reinterpret_cast<const BYTE*>(type.data());
  value.data.assign(bytes, bytes + type.size() * sizeof(char16_t));
  values->push_back(std::move(value));
  return true;
}

}  // namespace

std::mutex& RegistryMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

LONG RefreshHives(Root root) {
  // kClasses passes both tests, since its merged view reads both hives.
  if (root != Root::kUser) {
    if (LONG rc = MachineHive().Refresh(); rc != ERROR_SUCCESS) return rc;
  }
  if (root != Root::kMachine) {
    if (LONG rc = UserHive().Refresh(); rc != ERROR_SUCCESS) return rc;
  }
  return ERROR_SUCCESS;
}

const RegValue* KeyView::Value(std::u16string_view name) const {
  if (primary) return primary->Value(name);
  for (const RegValue& value : synthetic) {
    if (NamesEqual(value.name, name)) return &value;
  }
  return nullptr;
}

std::vector<std::u16string> KeyView::SubkeyNames() const {
  std::vector<std::u16string> names;
  if (!primary) return names;
  auto mine = primary->children.begin();
  const auto mineEnd = primary->children.end();
  if (!secondary) {
    for (; mine != mineEnd; ++mine) names.push_back(mine->second->name);
    return names;
  }
  // Both maps are ordered by folded name: merge them, the user's name first.
  auto other = secondary->children.begin();
  const auto otherEnd = secondary->children.end();
  while (mine != mineEnd || other != otherEnd) {
    // User keys a and c with machine keys b and c give a, b, c: on a tie both sides advance and
    // only the user's spelling is kept.
    if (other == otherEnd || (mine != mineEnd && mine->first <= other->first)) {
      if (other != otherEnd && mine->first == other->first) ++other;
      names.push_back((mine++)->second->name);
    } else {
      names.push_back((other++)->second->name);
    }
  }
  return names;
}

KeyView ViewKey(const RegKeyObject& key) {
  KeyView view;
  if (key.root != Root::kClasses) {
    HiveFile& hive = key.root == Root::kMachine ? MachineHive() : UserHive();
    view.primary = FindNode(hive.Root(), key.path);
    view.exists = view.primary != nullptr;
    return view;
  }
  const KeyPath full = ClassesPath(key.path);
  const RegNode* user = FindNode(UserHive().Root(), full);
  const RegNode* machine = FindNode(MachineHive().Root(), full);
  // Values come from the primary side alone, so a user key hides all values of the machine key,
  // while the subkeys of both are merged.
  view.primary = user ? user : machine;
  view.secondary = user ? machine : nullptr;
  // The HKCR root exists even before either hive has Software\Classes.
  view.exists = view.primary != nullptr || key.path.empty();
  if (!view.exists) view.exists = SystemExtensionKey(key.path, &view.synthetic);
  return view;
}

LONG WritePlace(const RegKeyObject& key, Place* place) {
  if (key.root != Root::kClasses) {
    place->hive = key.root == Root::kMachine ? &MachineHive() : &UserHive();
    place->path = key.path;
    return FindNode(place->hive->Root(), key.path) ? ERROR_SUCCESS : ERROR_KEY_DELETED;
  }
  place->path = ClassesPath(key.path);
  // Values follow the key: to the user's side when the key is there.
  if (FindNode(UserHive().Root(), place->path)) {
    place->hive = &UserHive();
    return ERROR_SUCCESS;
  }
  place->hive = &MachineHive();
  // For the HKCR root this succeeds even when the path is not in the hive yet.
  if (FindNode(MachineHive().Root(), place->path) || key.path.empty()) return ERROR_SUCCESS;
  std::vector<RegValue> values;
  // The values are dropped here; what matters is whether the table knows the extension.
  place->synthetic = SystemExtensionKey(key.path, &values);
  return place->synthetic ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

Place CreatePlace(const RegKeyObject& key) {
  Place place;
  if (key.root == Root::kClasses) {
    // Unlike WritePlace, this looks neither at the user's hive nor at whether the key exists
    // already.
    place.hive = &MachineHive();
    place.path = ClassesPath(key.path);
  } else {
    place.hive = key.root == Root::kMachine ? &MachineHive() : &UserHive();
    place.path = key.path;
  }
  return place;
}

}  // namespace qp::registry
