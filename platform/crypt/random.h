// Random bytes from the layer's own generator.
#pragma once

#include <cstddef>

#include "platform/crypt/crypt_status.h"

namespace qp::crypt {

// False (last error NTE_FAIL) when the generator cannot deliver.
bool RandomBytes(void* out, size_t count);

}  // namespace qp::crypt
