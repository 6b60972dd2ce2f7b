// The text form of a hive file: UTF-8 lines, one key header per key followed
// by its values.
//
//   QuillpostRegistryHive 1
//   [CLSID\{0C1E...}\InprocServer32]
//   sz @ = /opt/quillpost/QuillpostObj.so
//   sz ThreadingModel = Apartment
//   dword Flags = 0x00000001
//   binary Blob = 00ff10
//
// "@" is the default value. In names and text, "%" + two hex digits stands
// for a code unit below 0x100 and "%u" + four for a lone surrogate; "%",
// control characters, "=" in value names and spaces at either end are always
// written that way, so no name or text can break a line or a field.
#pragma once

#include <string>
#include <string_view>

#include "platform/registry/hive_tree.h"

namespace qp::registry {

std::string FormatHive(const RegNode& root);
// False when the text is not a hive in this form; root is then unspecified.
bool ParseHive(std::string_view text, RegNode* root);

}  // namespace qp::registry
