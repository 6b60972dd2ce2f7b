// Base64 (RFC 4648, optionally line-broken) and base64url.
#pragma once

#include <string>

#include "platform/com/types.h"

// Encodes count bytes into a new zero-terminated text (released with
// std::free) and returns its length. With wrap on (lineLength >= 10 and a
// non-empty breakText) breakText follows every lineLength characters, the
// last ones included. Null bytes or count < 1: 0, *text not written.
int Base64Encode(const BYTE* bytes, int count, char** text, bool wrap, int lineLength,
                 const char* breakText);
// Decodes text, ignoring characters outside the alphabet, into a new
// buffer of exactly the decoded bytes and a zero after them (released with
// std::free). False, *bytes not written
// and *count 0, for a null text, fewer than 3 characters or nothing to decode.
bool Base64Decode(const char* text, BYTE** bytes, DWORD* count);
// The same for the length characters at text, which need no terminator; a
// zero among them is decoded over like any character outside the alphabet.
bool Base64DecodeSpan(const char* text, size_t length, BYTE** bytes, DWORD* count);

// "-" and "_" for "+" and "/", no padding. Null bytes or count < 1: empty.
std::string Base64UrlEncode(const BYTE* bytes, int count);
std::string Base64UrlEncodeText(const char* text);
std::string Base64UrlEncodeBytes(const BYTE* bytes, int count);
// The decoded bytes as a string; null or empty text: empty.
std::string Base64UrlDecode(const char* text);
