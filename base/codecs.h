// Small byte codecs: hexadecimal digits and %XX unescaping.
#pragma once

#include <string>

#include "platform/com/types.h"

// 0-15 for a hexadecimal digit (either case), 255 for anything else.
BYTE HexDigitValue(char c);
// The byte two hexadecimal digits spell; 0 when either is not a digit.
BYTE HexPairToByte(char high, char low);
// Replaces each "%XX" by its byte. Unescaping stops, and the rest is copied
// as it is, at the first "%" without two digits or whose digits spell 0.
std::string PercentDecode(const char* text);
