/*
 * Looks up, adds and removes the keys and values of one hive tree in memory, and brings value
 * bytes into their stored form. Names match without regard to case: keys through the folded name
 * in the child map, values by a linear search. Each node owns its children, so the pointers handed
 * out are borrowed and die with the node.
 */
#include "platform/registry/hive_tree.h"

#include "platform/registry/key_names.h"
#include "platform/registry/registry.h"

namespace qp::registry {

RegNode* RegNode::Child(std::u16string_view name) const {
  auto found = children.find(FoldName(name));
  return found == children.end() ? nullptr : found->second.get();
}

RegNode* RegNode::AddChild(std::u16string_view name) {
  std::unique_ptr<RegNode>& slot = children[FoldName(name)];
  if (!slot) {
    slot = std::make_unique<RegNode>();
    slot->name = std::u16string(name);
  }
  return slot.get();
}

bool RegNode::RemoveChild(std::u16string_view name) { return children.erase(FoldName(name)) > 0; }

const RegValue* RegNode::Value(std::u16string_view name) const {
  for (const RegValue& value : values) {
    if (NamesEqual(value.name, name)) return &value;
  }
  return nullptr;
}

// Overwrites in place, so a value set again keeps its enumeration position. Adding a new one may
// reallocate values, which invalidates pointers from Value().
void RegNode::SetValue(RegValue value) {
  for (RegValue& existing : values) {
    if (NamesEqual(existing.name, value.name)) {
      // The name keeps the case it was first written with.
      existing.type = value.type;
      existing.data = std::move(value.data);
      return;
    }
  }
  values.push_back(std::move(value));
}

bool RegNode::RemoveValue(std::u16string_view name) {
  for (auto it = values.begin(); it != values.end(); ++it) {
    if (NamesEqual(it->name, name)) {
      values.erase(it);
      return true;
    }
  }
  return false;
}

// An empty path gives root itself. The search is const, but the node returned is writable.
RegNode* FindNode(const RegNode& root, const KeyPath& path) {
  const RegNode* node = &root;
  for (const std::u16string& part : path) {
    node = node->Child(part);
    if (!node) return nullptr;
  }
  return const_cast<RegNode*>(node);
}

RegNode* MakeNode(RegNode& root, const KeyPath& path, bool* created) {
  RegNode* node = &root;
  bool fresh = false;
  for (const std::u16string& part : path) {
    RegNode* child = node->Child(part);
    // Ends as the answer for the last part only; an empty path leaves it false.
    fresh = !child;
    node = child ? child : node->AddChild(part);
  }
  if (created) *created = fresh;
  return node;
}

bool NormalizeValue(DWORD type, const BYTE* data, DWORD size, std::vector<BYTE>* stored) {
  // Null data counts as zero bytes, whatever size says.
  stored->assign(data, data + (data ? size : 0));
  switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
      // Whole UTF-16 units only, and always a terminator, so every reader
      // gets a complete string.
      stored->resize(stored->size() & ~size_t{1});
      // The bytes 41 00 become 41 00 00 00, and empty input becomes the two-byte terminator alone.
      if (stored->size() < 2 || (*stored)[stored->size() - 1] != 0 ||
          (*stored)[stored->size() - 2] != 0) {
        stored->push_back(0);
        stored->push_back(0);
      }
      return true;
    case REG_DWORD:
      return stored->size() == sizeof(DWORD);
    case REG_BINARY:
      return true;
    default:
      return false;
  }
}

}  // namespace qp::registry
