// The paging of Graph collections: each page's answer is read and names
// the next page, which is fetched only from the Graph endpoint's own
// origin (the request carries the bearer token wherever it points) and
// only up to a cap, past which the listing fails instead of going on.
#pragma once

#include <functional>
#include <string>

#include "exchange/graph_session.h"

namespace qp::exchange {

// Pages one collection is read in at most.
inline constexpr int kMaxGraphPages = 2000;

// The next page's URL has the Graph endpoint's scheme, host and port.
bool SameGraphOrigin(const std::string& base, const std::string& next);

// Reads page after page from url; readPage takes an answer and returns the
// next link (empty on the last page). what names the listing in errors.
bool GraphReadPages(GraphSession& graph, std::string url, const char* what,
                    const std::function<std::string(const std::string&)>& readPage, int maxPages = kMaxGraphPages);

}  // namespace qp::exchange
