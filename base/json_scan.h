// JSON scanned where it stands: values looked up by key path ("a:b") and
// handed back as their raw text. No tree is built and nothing checks that
// the text is well-formed; malformed input gives empty (or 0) results.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Position "none" of the skipping operations.
constexpr size_t kJsonNone = static_cast<size_t>(-1);

// The raw text of the value at the key path (segments split at ":",
// trimmed, compared without regard to ASCII case); empty when the path is
// empty or malformed or a member is missing. Null JSON counts as empty.
std::string JsonGetValue(const char* json, const char* path);
// The value with every quotation mark at either end removed, unescaped.
std::string JsonGetString(const char* json, const char* path);
// The value read as a decimal integer, clamped to 32 bits; 0 when nothing
// is readable.
int32_t JsonGetInt(const char* json, const char* path);

// The untrimmed value text of the object's first member with that key.
std::string JsonFindMember(const char* object, const char* key, bool* found);
// 1 with key (trimmed of quotes and white space) and value (all behind the
// first ":" outside strings); 0 with both empty when there is no such ":".
int JsonSplitMember(const char* member, std::string* key, std::string* value);
// Appends the raw text of each element of the array to list.
void JsonSplitArray(const char* array, std::vector<std::string>* list);

// Position behind the closing character that matches an opening one just
// before pos (only that pair of brackets counts), or kJsonNone.
size_t JsonSkipNested(const char* text, char open, char close, size_t pos);
// Position behind the quotation mark that ends a string opened just before
// pos, or kJsonNone.
size_t JsonSkipString(const char* text, size_t pos);

// The text with JSON escapes decoded, as UTF-8; ends at a decoded U+0000.
std::string JsonUnescape(const char* text);
