// libFuzzer target: request heads as the redirect listener receives them,
// in pieces split at NUL bytes, and the request line and host field read
// from a complete one.
#include <cstdint>
#include <string>

#include "signin/local_http_server.h"

using qp::signin::LocalHttpServer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::string head;
  int state = 0;
  size_t start = 0;
  while (state == 0 && start <= input.size()) {
    size_t end = input.find('\0', start);
    if (end == std::string::npos) end = input.size();
    state = LocalHttpServer::AppendChunk(&head, input.data() + start, end - start);
    start = end + 1;
  }
  if (head.size() > qp::signin::kMaxRequestHead && state != -1) __builtin_trap();
  LocalHttpServer::Request request;
  if (LocalHttpServer::ParseHttpRequest(state == 1 ? head : input, &request)) {
    // The URL is the target, or "http://" and a host before it.
    const bool asIs = request.url == request.target;
    const bool hosted = request.url.rfind("http://", 0) == 0 && request.url.size() >= request.target.size() &&
                        request.url.compare(request.url.size() - request.target.size(), std::string::npos,
                                            request.target) == 0;
    if (!asIs && !hosted) __builtin_trap();
    if (request.method.empty() && request.target.empty() && !request.protocol.empty()) __builtin_trap();
  }
  return 0;
}
