// The VARIANT arguments of the request object as plain values: absent
// optional arguments arrive as VT_ERROR / DISP_E_PARAMNOTFOUND, or empty.
#pragma once

#include <optional>
#include <string>

#include "platform/com/oleauto.h"

namespace qp::http {

bool IsAbsent(const VARIANT& v);

// open's async flag: true when absent; else true only for VARIANT_TRUE.
std::optional<bool> AsyncArgument(const VARIANT& v);

// A text argument: nullopt when absent or null; false result when it is not text.
bool TextArgument(const VARIANT& v, std::optional<std::string>* out);

// send's body: a BSTR as its UTF-8 text, a one-dimensional byte array as
// its bytes; absent, empty or null as no body. False for any other type.
bool BodyArgument(const VARIANT& v, bool* hasBody, std::string* bytes);

// waitForResponse's limit in milliseconds; -1 when absent or negative (no limit).
bool SecondsArgument(const VARIANT& v, long* millis);

}  // namespace qp::http
