// Helpers the Automation type functions share inside libcomrt (not exported).
#pragma once

#include <string>

#include "platform/com/oleauto.h"

namespace qp::com {

// The type a VARIANT may legally hold (vt with its BYREF / ARRAY bits).
bool IsValidVariantType(VARTYPE vt);
// Bytes one value of a base type takes in an array or behind a BYREF
// pointer; 0 for types that cannot be stored that way.
ULONG ElementSize(VARTYPE base);
// Task memory already zeroed (fresh pages of a large block are zero
// without being written); freed with CoTaskMemFree.
void* TaskMemAllocZeroed(size_t size);
// A BSTR copied with its exact byte length (odd lengths and embedded NULs
// kept); null stays null. Sets *ok to false only when allocation failed.
BSTR DuplicateBstr(BSTR text, bool* ok);

// DATE as en-US text: "M/D/YYYY h:mm:ss AM", date only at midnight, time
// only on day 0. False for a DATE outside years 100..9999.
bool FormatDate(DATE date, std::u16string* text);
// Parses the en-US form above and ISO "YYYY-MM-DD[ HH:MM[:SS]]".
bool ParseDate(std::u16string_view text, DATE* date);

}  // namespace qp::com
