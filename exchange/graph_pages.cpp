/*
 * Walks a paged Graph collection: the session fetches a URL, the caller's callback takes in the
 * answer and returns the next URL, and an empty URL ends the walk with success. The page cap and
 * the origin are checked before the request, so a refused page is not sent.
 */
#include "exchange/graph_pages.h"

#include <strings.h>

#include "base/format_string.h"

namespace qp::exchange {
namespace {

std::string Origin(const std::string& url) {
  size_t scheme = url.find("://");
  if (scheme == std::string::npos) return {};
  return url.substr(0, url.find_first_of("/?#", scheme + 3));
}

}  // namespace

bool SameGraphOrigin(const std::string& base, const std::string& next) {
  std::string origin = Origin(base);
  return !origin.empty() && strcasecmp(origin.c_str(), Origin(next).c_str()) == 0;
}

bool GraphReadPages(GraphSession& graph, std::string url, const char* what,
                    const std::function<std::string(const std::string&)>& readPage, int maxPages) {
  for (int page = 0; !url.empty(); ++page) {
    std::string text;
    if (page == maxPages) {
      text = FormatString("The %s has more than %d pages; it was stopped.\r\n", what, maxPages);
    } else if (!SameGraphOrigin(graph.BaseUrl(), url)) {
      text = FormatString("The next page of the %s is not on the Graph server: ", what) + url + "\r\n";
    }
    if (!text.empty()) {
      graph.client().SetError("500", 0, text, true);
      return false;
    }
    GraphCall call;
    call.url = url;
    std::string answer;
    if (!graph.Run(call, &answer)) return false;
    url = readPage(answer);
  }
  return true;
}

}  // namespace qp::exchange
