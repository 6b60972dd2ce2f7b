// Byte arrays in VARIANTs (VT_ARRAY | VT_UI1, one dimension, lower bound 0).
#pragma once

#include "platform/com/oleauto.h"

// Stores a new byte array of the count in out without clearing it first.
// Null bytes, count <= 0 or a failed array: false, out untouched.
bool BytesToVariant(const void* bytes, LONG count, VARIANT* out);

// A VT_UI1 vector of count bytes whose data is left for the caller to write
// (no zero fill); null when out of memory or above 4 GiB - 1.
SAFEARRAY* UnfilledByteArray(size_t count);

// Stores a new byte array in out whose data is bytes itself, a block from
// std::malloc that the array now owns (the runtime frees array data with
// CoTaskMemFree, which is free). False, bytes still the caller's, when no
// array could be made or count is 0 or above 4 GiB - 1.
bool AdoptBytesAsVariant(void* bytes, size_t count, VARIANT* out);

// Reads a one-byte-element array (directly, through VT_BYREF, or in a
// VT_BYREF | VT_VARIANT), or a BSTR's UTF-16 bytes, into a new buffer of
// count + 1 bytes, the last one 0, released with std::free. Outputs start as null
// and 0; other types, wider elements or a null array give false.
bool VariantToBytes(const VARIANT* value, BYTE** bytes, DWORD* count);
