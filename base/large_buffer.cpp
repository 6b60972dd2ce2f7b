/*
 * Rounds the block inward to 2 MB boundaries and passes madvise only what lies between; its result
 * is ignored, as nothing depends on the hint.
 */
#include "base/large_buffer.h"

#include <sys/mman.h>

#include <cstdint>

void AdviseLargeBuffer(void* data, size_t size) {
  constexpr uintptr_t kHugePage = 2 * 1024 * 1024;
  if (!data || size < kLargeBuffer) return;
  const uintptr_t first = (reinterpret_cast<uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(kHugePage - 1);
  if (end > first) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}
