// Charset names <-> Windows code pages, and the charset an HTML text
// announces in its meta tag.
#pragma once

#include <string>

#include "platform/com/types.h"

// Code page of a MIME charset name (whole name, any case); 0 when no row names it.
UINT CharsetToCodePage(const char* charset);
// The first charset name of a code page; "utf-8" when none has it.
std::string CodePageToCharset(UINT codePage);
// The charset of the first meta tag before the body that has "charset=";
// empty when there is none or its value is quoted.
std::string GetHtmlMetaCharset(const char* html);
