/*
 * Opens a request asynchronously with the account's login, then waits for its answer in slices of
 * at most a second, so that a caller can loop on WaitOneSecond and do other work between calls.
 */
#include "exchange/webdav_request_steps.h"

#include "exchange/com_text.h"

namespace qp::exchange {

HRESULT OpenWithLogin(IServerXMLHTTPRequest2* request, const std::string& verb, const std::string& url,
                      const std::string& user, const std::string& password) {
  Variant async = Variant::Bool(true);
  Variant userArg = Variant::Text(user);
  Variant passwordArg = Variant::Text(password);
  return request->open(Bstr(verb).get(), Bstr(url).get(), async.get(), userArg.get(), passwordArg.get());
}

HRESULT WaitOneSecond(IServerXMLHTTPRequest2* request, bool* completed) {
  LONG state = 0;
  HRESULT hr = request->get_readyState(&state);
  *completed = SUCCEEDED(hr) && state == kXmlHttpCompleted;
  // An answer that arrives during the wait below is reported by the next call, since *completed is
  // set from the ready state alone.
  if (FAILED(hr) || *completed) return hr;
  Variant seconds = Variant::Long(1);
  VARIANT_BOOL done = VARIANT_FALSE;
  return request->waitForResponse(seconds.get(), &done);
}

}  // namespace qp::exchange
