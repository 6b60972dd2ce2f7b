// The payload of a JSON Web Token, and decimal text for its time claims.
#pragma once

#include <cstdint>
#include <string>

// The base64url-decoded bytes between the token's first and second dot;
// empty for a null or empty token or one with fewer than two dots. Nothing
// is verified.
std::string JwtGetPayload(const char* token);

// Decimal text: "-" for negatives, no leading zeros.
std::string Int64ToString(int64_t value);
