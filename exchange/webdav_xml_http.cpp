/*
 * Looks the ProgID up on every call and creates the object through COM; the failing HRESULT is
 * dropped, so a caller can only test for null.
 */
#include "exchange/webdav_xml_http.h"

#include "platform/com/activation.h"

namespace qp::exchange {

frame::ComPtr<IServerXMLHTTPRequest2> MakeWebDavXmlHttp() {
  frame::ComPtr<IServerXMLHTTPRequest2> request;
  CLSID clsid{};
  if (FAILED(CLSIDFromProgID(u"MSXML2.ServerXMLHTTP", &clsid))) return request;
  if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IServerXMLHTTPRequest2, request.put_void())))
    request.Reset();
  return request;
}

}  // namespace qp::exchange
