// Wiping secrets (key bytes, their text forms) before their memory is
// given back, in a way the compiler cannot drop.
#pragma once

#include <cstddef>

namespace qp::crypt {

void SecureZero(void* data, size_t size);

}  // namespace qp::crypt
