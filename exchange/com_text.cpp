/*
 * Converts between UTF-8 and owned BSTRs, and lets one helper per value type read whichever server
 * setting the caller names by a getter pointer.
 */
#include "exchange/com_text.h"

#include "base/string_convert.h"

namespace qp::exchange {

Bstr::Bstr(const std::string& utf8) : text_(StringToBstr(utf8.c_str(), 65001)) {}

BSTR* Bstr::put() {
  // The callee overwrites the pointer, so the old string is freed here or it would leak.
  SysFreeString(text_);
  text_ = nullptr;
  return &text_;
}

std::string Bstr::Utf8() const { return text_ ? BstrToString(text_, 65001) : std::string(); }

std::string SettingText(IMailServer* server, TextSetting get) {
  Bstr text;
  if (!server || FAILED((server->*get)(text.put()))) return {};
  return text.Utf8();
}

LONG SettingNumber(IMailServer* server, NumberSetting get) {
  LONG value = 0;
  if (!server || FAILED((server->*get)(&value))) return 0;
  return value;
}

}  // namespace qp::exchange
