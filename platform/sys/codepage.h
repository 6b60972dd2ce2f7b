// Windows code pages over ICU converters, with the conversion semantics of
// MultiByteToWideChar / WideCharToMultiByte called with no flags.
#pragma once

#include "platform/core/win_types.h"

namespace qp::sys {

constexpr UINT CP_ACP = 0;
constexpr UINT CP_OEMCP = 1;  // 437
constexpr UINT CP_MACCP = 2;  // 10000
constexpr UINT CP_THREAD_ACP = 3;
constexpr UINT CP_UTF7 = 65000;
constexpr UINT CP_UTF8 = 65001;

// Returns the UTF-16 units written (or needed, when dstLen is 0); srcLen -1
// means up to and including the NUL. Invalid input becomes U+FFFD (UTF-8: one
// for each maximal ill-formed subsequence; multi-byte pages: one for each
// sequence the page rejects). Unknown or unsupported pages (UTF-16 1200/1201
// and the auto-detect pages 50932/50949 among them), a null or empty source,
// or a null destination with room: 0 with last error 87; flags other than 0:
// 0 with 1004; too small a buffer: 0 with 122.
int MultiByteToWideChar(UINT codePage, DWORD flags, const char* src, int srcLen, char16_t* dst,
                        int dstLen);
// Unmappable characters become defaultChar ("?" when null), one per
// character, and set *usedDefault; no best-fit substitutes are made. UTF-8
// writes a lone surrogate as U+FFFD; UTF-7 and UTF-8 take no defaultChar or
// usedDefault (87). Same length and error rules otherwise.
int WideCharToMultiByte(UINT codePage, DWORD flags, const char16_t* src, int srcLen, char* dst,
                        int dstLen, const char* defaultChar, BOOL* usedDefault);

// True for the pages this layer converts (not for the CP_ACP-style aliases).
bool IsValidCodePage(UINT codePage);
// The system ANSI code page: 1252 unless the registry's
// HKLM\SYSTEM\CurrentControlSet\Control\Nls\CodePage "ACP" (REG_SZ, decimal)
// names a valid page. Read once per process, like a start-up setting.
UINT GetACP();
// The calling thread's ANSI code page (the system one unless overridden).
UINT GetThreadACP();

// The thread's locale: 0x0409 until set; the default locales resolve to it.
// A locale without a primary language (0) is refused with 87.
LCID GetThreadLocale();
BOOL SetThreadLocale(LCID lcid);

// Test seams: override the code pages (0 restores the normal rule; for the
// system page, the registry is read again).
void SetACPForTesting(UINT codePage);
void SetThreadACPForTesting(UINT codePage);

}  // namespace qp::sys
