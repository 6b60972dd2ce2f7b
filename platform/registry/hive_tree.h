// The in-memory form of one hive: a tree of keys, each with its values.
// Subkeys are ordered by folded name (the enumeration order), values by the
// order they were first set.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/win_types.h"

namespace qp::registry {

struct RegValue {
  std::u16string name;  // empty: the default value
  DWORD type = 0;
  std::vector<BYTE> data;  // REG_SZ / REG_EXPAND_SZ: UTF-16 units with the terminator
};

struct RegNode {
  std::u16string name;
  std::vector<RegValue> values;
  std::map<std::u16string, std::unique_ptr<RegNode>> children;  // by FoldName

  RegNode* Child(std::u16string_view name) const;
  RegNode* AddChild(std::u16string_view name);  // the existing child, or a new one
  bool RemoveChild(std::u16string_view name);
  const RegValue* Value(std::u16string_view name) const;
  void SetValue(RegValue value);
  bool RemoveValue(std::u16string_view name);
};

using KeyPath = std::vector<std::u16string>;

// The node at path below root, or null.
RegNode* FindNode(const RegNode& root, const KeyPath& path);
// Creates what is missing of path; *created tells whether the last part was new.
RegNode* MakeNode(RegNode& root, const KeyPath& path, bool* created);

// A value in the stored form: strings always end in one terminator, DWORDs
// are four bytes. False for a type this registry does not keep.
bool NormalizeValue(DWORD type, const BYTE* data, DWORD size, std::vector<BYTE>* stored);

}  // namespace qp::registry
