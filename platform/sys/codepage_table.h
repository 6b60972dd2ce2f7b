// The Windows code pages this layer knows, each with the ICU converter that
// carries it and the corrections that make ICU's output match Windows.
#pragma once

#include <cstddef>
#include <span>

#include "platform/core/win_types.h"

namespace qp::sys {

enum class CodePageKind {
  Utf8,        // our own codec
  SingleByte,  // a 256-entry table built from the ICU converter
  Icu,         // multi-byte or stateful: ICU converts
};

// One byte whose Windows meaning differs from (or is missing in) ICU's table;
// U+FFFD marks a byte Windows leaves undefined.
struct BytePatch {
  unsigned char byte;
  char16_t unit;
};

struct CodePageEntry {
  UINT codePage;
  const char* icuName;
  CodePageKind kind;
  // ICU's IBM PC converters place the controls 0x1A, 0x1C and 0x7F the IBM
  // way (0x1A -> U+001C, 0x1C -> U+007F, 0x7F -> U+001A); Windows keeps them
  // in place.
  bool ibmControls;
  // Windows fills the undefined bytes 0x80-0x9F with the C1 control of the
  // same value.
  bool c1Holes;
  std::span<const BytePatch> patches;
};

// Null for a page this layer does not support.
const CodePageEntry* FindCodePage(UINT codePage);
// Every supported page, in table order (tests walk it).
std::span<const CodePageEntry> AllCodePages();

}  // namespace qp::sys
