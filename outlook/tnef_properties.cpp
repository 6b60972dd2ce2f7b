// The property-list encoding of TNEF (little-endian): a count, then per
// property its type and id, the name of a named property, and the values.
#include <algorithm>
#include <cstring>

#include "outlook/tnef_reader.h"

namespace qp::outlook {
namespace {

constexpr uint32_t kMultiValue = 0x1000;
constexpr uint32_t kMaxValueCount = 512;
constexpr int64_t kMaxValueLength = 0x40000000;

bool ReadPropertyBytes(TnefPropertyList& list, void* destination, int32_t count) {
  if (count < 0 || list.length - list.position < count) return false;
  std::memcpy(destination, list.data + list.position, static_cast<size_t>(count));
  list.position += count;
  return true;
}

template <class T>
bool ReadValue(TnefPropertyList& list, T& value) {
  value = 0;
  return ReadPropertyBytes(list, &value, sizeof(T));
}

int32_t FixedWidth(uint32_t type) {
  switch (type) {
    case 2: case 3: case 4: case 10: case 11: return 4;
    case 5: case 6: case 7: case 20: case 64: return 8;
    case 72: return 16;
    default: return 0;
  }
}

bool IsVariable(uint32_t type) { return type == 0 || type == 13 || type == 30 || type == 31 || type == 258; }
bool IsKnownType(uint32_t type) { return type == 1 || FixedWidth(type) > 0 || IsVariable(type); }

// Appends one value of count bytes read from the list; false when too few remain.
bool AddValue(TnefPropertyList& list, uint32_t type, uint32_t id, int32_t count, uint32_t size) {
  if (count < 0 || list.length - list.position < count) return false;  // before allocating for it
  auto attribute = std::make_unique<TnefAttribute>();
  attribute->type = type;
  attribute->id = id;
  attribute->length = static_cast<uint32_t>(count);
  attribute->size = std::min(size, attribute->length);
  attribute->data.assign(static_cast<size_t>(count) + 2, 0);
  if (!ReadPropertyBytes(list, attribute->data.data(), count)) return false;
  list.attributes.push_back(std::move(attribute));
  return true;
}

// A named property: the set GUID (dropped), then a number that becomes the
// id, or names that are skipped. False when the list ends early.
bool ReadName(TnefPropertyList& list, uint32_t& id) {
  uint8_t guid[16];
  int32_t kind = 0;
  if (!ReadPropertyBytes(list, guid, 16) || !ReadValue(list, kind)) return false;
  if (kind <= 0) return ReadValue(list, id);
  for (int32_t i = 0; i < kind; ++i) {
    uint32_t nameLength = 0;
    if (!ReadValue(list, nameLength)) return false;
    const int64_t rounded = (static_cast<int64_t>(nameLength) + 3) & ~int64_t{3};
    if (rounded > list.length - list.position) return false;
    list.position += static_cast<int32_t>(rounded);
  }
  return true;
}

bool ReadVariableValues(TnefPropertyList& list, uint32_t type, uint32_t id) {
  uint32_t count = 0;
  if (!ReadValue(list, count) || count > kMaxValueCount) return false;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t length = 0;
    if (!ReadValue(list, length)) return false;
    const int64_t rounded = (static_cast<int64_t>(length) + 3) & ~int64_t{3};
    if (rounded > kMaxValueLength) return false;
    if (!AddValue(list, type, id, static_cast<int32_t>(rounded), length)) return false;
  }
  return true;
}

// One property; false when the whole list ends.
bool ReadProperty(TnefPropertyList& list) {
  uint16_t rawType = 0, rawId = 0;
  if (!ReadValue(list, rawType) || !ReadValue(list, rawId)) return false;
  const bool multi = (rawType & kMultiValue) != 0;
  const uint32_t type = rawType & ~kMultiValue;
  uint32_t id = rawId;
  if (!IsKnownType(type) || id == 0) return true;
  if (id >= 0x8000 && !ReadName(list, id)) return false;
  if (IsVariable(type)) return ReadVariableValues(list, type, id);
  const int32_t width = FixedWidth(type);
  if (width == 0) return true;
  uint32_t count = 1;
  if (multi && !ReadValue(list, count)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    if (!AddValue(list, type, id, width, static_cast<uint32_t>(width))) return false;
  }
  return true;
}

}  // namespace

uint32_t TnefAttribute::U32() const {
  uint32_t value = 0;
  if (length >= 4) std::memcpy(&value, data.data(), 4);
  return value;
}

void TnefReader::ParsePropertyList(TnefPropertyList& list, const uint8_t* bytes, int32_t length) {
  if (!bytes) return;
  list.attributes.clear();
  list.data = bytes;
  list.length = length;
  list.position = 0;
  int32_t count = 0;
  if (!ReadValue(list, count) || count < 1) return;
  // Every property takes at least 4 bytes, so a count without data behind
  // it ends where the data does.
  for (int32_t i = 0; i < count && ReadProperty(list); ++i) {
  }
}

const TnefAttribute* TnefReader::FindAttribute(const TnefPropertyList& list, uint32_t id) {
  for (const auto& attribute : list.attributes) {
    if (attribute->id == id) return attribute.get();
  }
  return nullptr;
}

}  // namespace qp::outlook
