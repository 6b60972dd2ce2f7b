// File extensions <-> MIME content types.
#pragma once

#include <string>

// The type of the extension after the file name's last "."; any case.
// "application/octet-stream" when there is no "." or no row has it.
std::string GetContentTypeByExtension(const char* fileName);
// The first extension (with its dot) of a content type; ".dat" when none.
std::string GetExtensionByContentType(const char* contentType);
// The "Content Type" that HKCR\.ext names; "application/octet-stream" when none.
std::string GetContentTypeByRegistry(const char* fileName);
