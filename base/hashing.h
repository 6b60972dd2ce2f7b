// Digests as hexadecimal text (APOP), HMAC-MD5 (CRAM-MD5), bytes as
// hexadecimal text, and the Windows version test that picks the name of
// the AES-capable provider.
#pragma once

#include <string>

#include "platform/com/types.h"

// Digest of the text (without its NUL; null counts as empty), MD5 when md5
// is non-zero, else SHA-1, as 32 or 40 lower-case hexadecimal digits with a
// NUL into out (33 or 41 bytes; may be null). 0, out untouched, when a
// platform step fails.
BOOL HashHex(const char* text, BOOL md5, char* out);

// MD5 of the first bytes followed by the second (only when secondLength is
// above 0) into 16 bytes of out; 0, out untouched, when a step fails.
BOOL Md5OfTwoBuffers(const BYTE* first, DWORD firstLength, const BYTE* second, LONG secondLength,
                     BYTE* out);

// HMAC-MD5 of the message under the key text (null counts as empty) into
// 16 bytes of out. 0, out untouched, when any step fails: a login must
// never send a wrong digest.
BOOL HmacMd5(const BYTE* message, DWORD length, const char* key, BYTE* out);

// The bytes as lower-case hexadecimal, two digits each; copied with a NUL
// into out (2 * count + 1 bytes) when given. A count below 1 gives "".
std::string BytesToHex(const BYTE* bytes, int count, char* out = nullptr);

// Compares with the version this platform reports (10.0, no service pack):
// major, then minor, then service pack, each only when the ones before are
// equal.
bool IsWindowsVersionOrGreater(WORD major, WORD minor, WORD servicePackMajor);

// The AES-capable provider: the full name from Windows 5.2 SP2 on, else the
// prototype's name.
const char* AesProviderName();
