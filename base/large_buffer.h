// Large buffers written once from end to end (a decoded attachment, a
// downloaded message) are asked to be backed by huge pages, so that filling
// hundreds of megabytes takes a few hundred page faults instead of one for
// every 4 KB.
#pragma once

#include <cstddef>

// Buffers from this size on get the hint.
inline constexpr size_t kLargeBuffer = 4 * 1024 * 1024;

// The hint, for the whole huge pages inside the block; smaller blocks, null
// and a kernel that declines are left as they are.
void AdviseLargeBuffer(void* data, size_t size);
