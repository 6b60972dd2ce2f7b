/*
 * Wraps DOM calls so that a path or attribute name goes in and UTF-8 text comes out. Failures
 * collect in the caller's DomFault, which stays failed across later successful calls, so one check
 * after several reads is enough.
 */
#include "exchange/dom_nodes.h"

#include "base/string_convert.h"
#include "exchange/com_failure.h"
#include "exchange/com_text.h"
#include "platform/com/activation.h"

namespace qp::exchange {

frame::ComPtr<IXMLDOMDocument> NewDomDocument() {
  frame::ComPtr<IXMLDOMDocument> doc;
  CLSID clsid{};
  if (FAILED(CLSIDFromProgID(u"MSXML.DOMDocument", &clsid))) return doc;
  if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IXMLDOMDocument, doc.put_void()))) doc.Reset();
  return doc;
}

bool DomFault::Fail(HRESULT hr) {
  if (SUCCEEDED(hr)) return false;
  failed = true;
  // Read at once, since the next COM call may replace the thread's error info.
  description = TakeErrorDescription();
  return true;
}

DomNode SelectNode(IXMLDOMNode* from, const std::string& path, DomFault* fault) {
  DomNode node;
  if (!from) return node;
  if (fault->Fail(from->selectSingleNode(Bstr(path).get(), node.put()))) node.Reset();
  return node;
}

bool NodeText(IXMLDOMNode* from, const std::string& path, std::string* text, DomFault* fault) {
  // A missing node leaves *text untouched, so callers can preset a default.
  DomNode node = SelectNode(from, path, fault);
  if (!node) return false;
  Bstr value;
  if (fault->Fail(node->get_text(value.put()))) return false;
  *text = value.Utf8();
  return true;
}

bool AttributeText(IXMLDOMNode* node, const char* name, std::string* text, DomFault* fault) {
  frame::ComPtr<IXMLDOMElement> element;
  if (!node || FAILED(node->QueryInterface(IID_IXMLDOMElement, element.put_void())) || !element) return false;
  VARIANT value;
  VariantInit(&value);
  if (fault->Fail(element->getAttribute(Bstr(name).get(), &value))) return false;
  // The call can succeed without a string value; that counts as no attribute.
  bool found = V_VT(&value) == VT_BSTR;
  if (found) *text = BstrToString(value.bstrVal, 65001);
  VariantClear(&value);
  return found;
}

}  // namespace qp::exchange
