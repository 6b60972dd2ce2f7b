// printf-style formatting into standard strings. Formats are literals of
// the component; outside text goes in as an argument.
#pragma once

#include <string>

// Null format or no memory: empty string.
std::string FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));

// UTF-16 format with our own formatter: %s takes a char16_t*, %c a
// character; %d %i %u %x %X with the l and ll sizes, %%; flags '-' and '0',
// a width, and a precision for %s.
std::u16string FormatStringW(const char16_t* format, ...);

// Test seam: buffer sizes tried by the last FormatString / FormatStringW
// on this thread.
int FormatStringTriesForTesting();
