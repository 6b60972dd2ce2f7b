// The three roots and how a key of each is found: HKLM and HKCU are one hive
// each; HKCR merges HKCU\Software\Classes over HKLM\Software\Classes and,
// for extensions nobody registered, the system's content-type table.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/registry/hive_file.h"
#include "platform/registry/hive_tree.h"
#include "platform/registry/registry.h"

namespace qp::registry {
enum class Root { kMachine, kUser, kClasses };
}  // namespace qp::registry

// What a handle names: a root and a path below it (keys are looked up again
// on every use, since another process may have rewritten the hive).
struct RegKeyObject {
  qp::registry::Root root = qp::registry::Root::kMachine;
  qp::registry::KeyPath path;
};

namespace qp::registry {

// Guards the hives, the handle table and everything below.
std::mutex& RegistryMutex();

// Brings the hives the root reads from up to date.
LONG RefreshHives(Root root);

// What a read of one key sees.
struct KeyView {
  bool exists = false;
  const RegNode* primary = nullptr;    // values and subkeys
  const RegNode* secondary = nullptr;  // more subkeys (machine side of a merged key)
  std::vector<RegValue> synthetic;     // values of a key from the system tables
  bool Synthetic() const { return exists && !primary; }
  const std::vector<RegValue>& Values() const { return primary ? primary->values : synthetic; }
  const RegValue* Value(std::u16string_view name) const;
  std::vector<std::u16string> SubkeyNames() const;  // in enumeration order
};
KeyView ViewKey(const RegKeyObject& key);

// Where a write to an existing key goes: the hive and the full path in it.
struct Place {
  HiveFile* hive = nullptr;
  KeyPath path;
  bool synthetic = false;  // the key exists only in the system tables so far
};
// ERROR_KEY_DELETED when the key does not exist.
LONG WritePlace(const RegKeyObject& key, Place* place);
// Where a new key goes (HKCR: the machine side).
Place CreatePlace(const RegKeyObject& key);

}  // namespace qp::registry
