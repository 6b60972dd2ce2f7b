// Reading and changing fields of a raw CR LF header block in place. Field
// and parameter names compare without regard to case; values come back with
// their continuation lines, trimmed only at both ends.
#pragma once

#include <string>

#include "platform/com/types.h"

// The occurrence-th (0 = first) field called name. The offsets are bytes
// from the start of header: *fieldStart of the field's line, *valueEnd just
// behind its value (through the LF of its last line).
bool GetHeaderField(const char* header, const char* name, std::string& value,
                    DWORD* valueEnd = nullptr, DWORD* fieldStart = nullptr, int occurrence = 0);
// Name and value of the field at index (0 = first).
bool GetHeaderFieldAt(const char* header, std::string& name, std::string& value, DWORD index,
                      DWORD* valueEnd = nullptr);
// The text before the first ";"; false only for a null value.
bool GetHeaderMainValue(const char* value, std::string& result);
// A parameter of a field value, without its quotes.
bool GetHeaderParameter(const char* value, const char* name, std::string& result);
// Splits off the first "name=value" of a parameter list (";" inside double
// quotes does not split); returns the text behind its ";", or null when it
// was the last.
const char* SplitHeaderValue(const char* text, std::string& name, std::string& value);

// Adds "name: value" as the last field before the blank line, or at the end.
void AppendHeaderField(const char* name, const char* value, std::string& header);
// Removes the first (or every) field of that name with its continuation
// lines; the body behind the blank line is never touched.
void RemoveHeaderField(const char* name, std::string& header, bool all);
void RemoveHeaderFieldCore(const char* name, char* header, bool all);

// The first character of the blank line that ends the header block; null
// when there is none.
const char* FindHeaderEnd(const char* text);
char* FindHeaderEnd(char* text);
// The line break (its CR, or a lone LF) just before that blank line.
const char* FindHeaderEndCrLf(const char* text);

void ReplaceChar(std::string& text, char c, char replacement);
