// Uudecoding of the body of a "begin ... end" block.
#pragma once

#include "platform/com/types.h"

// Decodes the data lines into a new zero-terminated buffer (released with
// std::free). A leading "begin" line is skipped; the data ends at a line of
// byte count 0, at an "end" line, at a NUL or at the end of the text. Both
// outputs stay null and 0 for a null or empty text; false then too.
bool UuDecode(const char* text, BYTE** bytes, DWORD* count);
