// Byte arrays in VARIANTs (VT_ARRAY | VT_UI1, one dimension, lower bound 0).
#pragma once

#include "platform/com/oleauto.h"

// Stores a new byte array of the count in out without clearing it first.
// Null bytes, count <= 0 or a failed array: false, out untouched.
bool BytesToVariant(const void* bytes, LONG count, VARIANT* out);

// Reads a one-byte-element array (directly, through VT_BYREF, or in a
// VT_BYREF | VT_VARIANT), or a BSTR's UTF-16 bytes, into a new zero-filled
// buffer of count + 1 bytes released with std::free. Outputs start as null
// and 0; other types, wider elements or a null array give false.
bool VariantToBytes(const VARIANT* value, BYTE** bytes, DWORD* count);
