// Text helpers of the example host: BSTR <-> UTF-8 and a DATE as
// "yyyy-mm-dd hh:mm:ss".
#pragma once

#include <string>

#include "platform/com/oleauto.h"

namespace fetch {

std::string ToUtf8(const char16_t* text, size_t length);
std::u16string ToUtf16(const std::string& text);

// Takes the BSTR and frees it (null gives "").
std::string TakeBstr(BSTR text);

// A BSTR the caller frees with SysFreeString.
BSTR NewBstr(const std::string& text);

std::string FormatDate(DATE date);

// The description of the calling thread's COM error, else the status.
std::string ErrorText(HRESULT hr);

}  // namespace fetch
