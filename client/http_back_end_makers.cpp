/*
 * Keeps one maker function per HTTP protocol in a table of atomic pointers, so one thread can
 * install a maker while another looks it up.
 */
#include "client/http_back_end_makers.h"

#include <atomic>

namespace qp::client {
namespace {

constexpr LONG kFirstHttpProtocol = 2;
constexpr LONG kHttpProtocols = 3;

std::atomic<HttpBackEndMaker> g_makers[kHttpProtocols];

// Guards the index protocol - 2: protocols 2, 3 and 4 use slots 0, 1 and 2, while any other number
// is ignored on install and gives null on lookup.
bool Known(LONG protocol) { return protocol >= kFirstHttpProtocol && protocol < kFirstHttpProtocol + kHttpProtocols; }

}  // namespace

void InstallHttpBackEndMaker(LONG protocol, HttpBackEndMaker maker) {
  if (Known(protocol)) g_makers[protocol - kFirstHttpProtocol] = maker;
}

HttpBackEndMaker HttpBackEndMakerFor(LONG protocol) {
  return Known(protocol) ? g_makers[protocol - kFirstHttpProtocol].load() : nullptr;
}

}  // namespace qp::client
