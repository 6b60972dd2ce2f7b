// Decimal numbers as the sign-in classes read them from texts.
#pragma once

#include <string>

#include "platform/com/types.h"

namespace qp::signin {

// Leading blanks and a sign, then decimal digits, clamped to 32 bits; 0
// when there are no digits.
LONG LeadingNumber(const std::string& text);

}  // namespace qp::signin
