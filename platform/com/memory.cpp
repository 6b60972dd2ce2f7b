// Task memory: the allocator hosts and the runtime hand memory across with.
#include <cstdlib>

#include "platform/com/oleauto_internal.h"

namespace qp::com {

void* TaskMemAllocZeroed(size_t size) { return std::calloc(size ? size : 1, 1); }

}  // namespace qp::com

extern "C" {

COMRT_API void* CoTaskMemAlloc(size_t size) { return std::malloc(size ? size : 1); }

COMRT_API void* CoTaskMemRealloc(void* p, size_t size) { return std::realloc(p, size ? size : 1); }

COMRT_API void CoTaskMemFree(void* p) { std::free(p); }

}
