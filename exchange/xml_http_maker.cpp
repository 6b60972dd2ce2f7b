/*
 * Chooses on each call between an installed maker and COM activation. The choice rests on one
 * process-wide atomic pointer, so a change affects only later requests.
 */
#include "exchange/xml_http_maker.h"

#include <atomic>

#include "platform/com/activation.h"

namespace qp::exchange {
namespace {

std::atomic<XmlHttpMaker> g_maker{nullptr};

}  // namespace

frame::ComPtr<IServerXMLHTTPRequest2> MakeServerXmlHttp() {
  frame::ComPtr<IServerXMLHTTPRequest2> request;
  if (XmlHttpMaker maker = g_maker.load()) {
    // A maker that fails does not fall through to COM; the caller gets null.
    if (FAILED(maker(request.put()))) request.Reset();
    return request;
  }
  CLSID clsid{};
  if (FAILED(CLSIDFromProgID(u"MSXML2.ServerXMLHTTP.6.0", &clsid))) return request;
  if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IServerXMLHTTPRequest2, request.put_void())))
    request.Reset();
  return request;
}

void SetXmlHttpMakerForTesting(XmlHttpMaker maker) { g_maker = maker; }

}  // namespace qp::exchange
