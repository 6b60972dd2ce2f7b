// IMAP4 mailbox names in modified UTF-7 (RFC 3501 5.1.3): printable ASCII
// stands for itself, "&" is written "&-", every other run of UTF-16 units is
// "&", their modified base64 ("," for "/", no padding) and "-". Encoded names
// are 8-bit ASCII strings, decoded names UTF-8. Nothing here fails.
#pragma once

#include <string>

// Null or empty text gives "".
std::string EncodeImapFolderName(const char16_t* text);
// The same for NUL-terminated UTF-8 text (null gives "").
std::string EncodeImapFolderNameUtf8(const char* text);
// The name CREATE and RENAME send for a UTF-8 name.
std::string EncodedImapFolderName(const std::string& name);
// "&", the modified base64 of exactly count units and "-"; count -1 takes
// the units up to the terminating NUL.
std::string ModifiedUtf7Run(const char16_t* units, int count);

// UTF-8 text of a modified UTF-7 name; null gives "". Text outside runs is
// copied unchanged; a "&" that no "-" follows is copied with the rest. A run
// with a character outside the base64 alphabet keeps the units decoded
// before it and the characters from it to the "-" as they are.
std::string DecodeImapFolderName(const char* text);
