// Large receive and hand-over buffers: the kernel is asked to back them
// with huge pages, so filling a message of hundreds of megabytes takes a
// few hundred page faults instead of one for every 4 KB.
#pragma once

#include <cstddef>

namespace qp::client {

// Buffers from this size on are worth the hint.
inline constexpr size_t kLargeBuffer = 4 * 1024 * 1024;

// A hint only, for the whole huge pages inside the block; smaller blocks
// and a kernel that declines are left as they are.
void AdviseLargeBuffer(void* data, size_t size);

}  // namespace qp::client
