// Old uuencoded messages (no MIME-Version) rewritten as multipart/mixed:
// each "begin ... end" block becomes a uuencode attachment part, the text
// around the blocks text/plain parts in their places.
#pragma once

#include <string>
#include <string_view>

namespace qp::message {

// The rewritten message; empty when message has no block to rewrite.
std::string UuencodedToMime(std::string_view message);

}  // namespace qp::message
