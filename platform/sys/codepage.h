// Windows code pages over ICU converters, with the conversion semantics of
// MultiByteToWideChar / WideCharToMultiByte called with no flags.
#pragma once

#include "platform/com/types.h"

namespace qp::sys {

constexpr UINT CP_ACP = 0;
constexpr UINT CP_OEMCP = 1;
constexpr UINT CP_THREAD_ACP = 3;
constexpr UINT CP_UTF8 = 65001;

// Returns the UTF-16 units written (or needed, when dstLen is 0); srcLen -1
// means up to and including the NUL. Invalid input becomes U+FFFD. Unknown or
// unsupported pages: 0 with last error 87; too small a buffer: 0 with 122.
int MultiByteToWideChar(UINT codePage, DWORD flags, const char* src, int srcLen, char16_t* dst,
                        int dstLen);
// Unmappable characters become "?". Same length and error rules.
int WideCharToMultiByte(UINT codePage, DWORD flags, const char16_t* src, int srcLen, char* dst,
                        int dstLen, const char* defaultChar, BOOL* usedDefault);

bool IsValidCodePage(UINT codePage);
// The system ANSI code page: 1252 unless the registry's
// HKLM\SYSTEM\CurrentControlSet\Control\Nls\CodePage "ACP" says otherwise.
UINT GetACP();
// The calling thread's ANSI code page (the system one unless overridden).
UINT GetThreadACP();

LCID GetThreadLocale();
BOOL SetThreadLocale(LCID lcid);

// Test seams: override the code pages (0 restores the normal rule).
void SetACPForTesting(UINT codePage);
void SetThreadACPForTesting(UINT codePage);

}  // namespace qp::sys
