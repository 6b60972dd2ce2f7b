// Generated identifiers.
#pragma once

#include <string>

#include "platform/com/types.h"

// A new random GUID as lower-case text without braces.
std::string NewGuidText();

// "0", the local date and time to the millisecond (17 digits), then the
// counter with at least three digits.
std::string MakeTimeStampId(LONG counter);
