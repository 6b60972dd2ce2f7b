/*
 * Moves a failed COM call's description from the thread's error info into the session's error.
 * GetErrorInfo clears what it returns, so the text is taken right after the failure, before
 * another COM call can replace it.
 */
#include "exchange/com_failure.h"

#include "base/string_convert.h"
#include "frame/com_ptr.h"

namespace qp::exchange {

std::string TakeErrorDescription() {
  frame::ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.put()) != S_OK || !info) return {};
  BSTR description = nullptr;
  info->GetDescription(&description);
  std::string text = description ? BstrToString(description, 65001) : std::string();
  SysFreeString(description);
  return text;
}

void ReportComFailure(client::HttpSession& session, const std::string& description, const char* fallback,
                      bool append) {
  std::string text = description.empty() ? std::string(fallback) : description;
  // The earlier text is read here because SetError below replaces it.
  if (append) text = session.LastErrorDescription() + text;
  session.SetError("500", 0, text, false);
}

}  // namespace qp::exchange
