/*
 * Loads a SOAP answer, finds the operation's response message by a path built from the root's
 * prefix, and sorts the outcome into success, server error or no answer. LoadEwsAnswer must fill
 * the EwsAnswer first, because ReadEwsResponse relies on its document, loaded flag and root name.
 * A DOM failure shows in the fault, so callers check that beside the result.
 */
#include "exchange/ews_answer.h"

#include <strings.h>

#include <climits>

#include "base/string_helpers.h"
#include "exchange/com_text.h"

namespace qp::exchange {

bool LoadEwsAnswer(IXMLDOMDocument* doc, const std::string& answer, EwsAnswer* out, DomFault* fault) {
  out->doc = frame::ComPtr<IXMLDOMDocument>::Share(doc);
  VARIANT_BOOL loaded = VARIANT_FALSE;
  if (fault->Fail(doc->loadXML(Bstr(answer).get(), &loaded))) return false;
  // Text that does not parse only leaves loaded false; the fault is for failed calls.
  out->loaded = loaded == VARIANT_TRUE;
  DomNode last;
  // The last child, because an XML declaration would come first.
  if (fault->Fail(doc->get_lastChild(last.put()))) return false;
  out->root.clear();
  if (last) {
    Bstr name;
    if (fault->Fail(last->get_nodeName(name.put()))) return false;
    out->root = name.Utf8();
  }
  return true;
}

std::string EwsResponsePath(const char* operation, const char* child, const std::string& root) {
  // An empty or unfamiliar root falls back to the "s:" prefix.
  std::string path = strncasecmp(root.c_str(), "soap:", 5) == 0 ? "soap:Envelope/soap:Body/m:" : "s:Envelope/s:Body/m:";
  path += operation;
  path += "Response/m:ResponseMessages/m:";
  path += operation;
  path += "ResponseMessage";
  if (child && *child) path += std::string("/") + child;
  return path;
}

EwsResponse ReadEwsResponse(const EwsAnswer& answer, const char* operation, DomFault* fault) {
  EwsResponse response;
  if (!answer.loaded) return response;
  DomNode message = SelectNode(answer.doc.get(), EwsResponsePath(operation, "", answer.root), fault);
  if (!message) return response;
  // Preset, so a response message without a ResponseCode counts as success.
  std::string code = "NoError";
  NodeText(message.get(), "m:ResponseCode", &code, fault);
  if (fault->failed) return response;
  TrimChars(code, " \r\n\t");
  if (strncasecmp(code.c_str(), "NoError", 7) == 0) {
    response.result = EwsResult::kSuccess;
    return response;
  }
  response.result = EwsResult::kError;
  response.code = code;
  if (!NodeText(message.get(), "m:MessageText", &response.message, fault)) response.message = "Unknown error";
  return response;
}

LONG ParseEwsCount(const std::string& text) {
  size_t i = text.find_first_not_of(" \t\r\n");
  if (i == std::string::npos) return 0;
  bool negative = text[i] == '-';
  if (text[i] == '-' || text[i] == '+') ++i;
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Stops before value can overflow; one past INT32_MAX is let through so that "-2147483648"
    // still parses exactly.
    if (value > static_cast<long long>(INT32_MAX) + 1) break;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<LONG>(value);
}

}  // namespace qp::exchange
