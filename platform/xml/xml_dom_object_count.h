// The DOM objects alive now, which keep the module loaded.
#pragma once

#include <atomic>

namespace qp::xml {

std::atomic<long>& LiveDomObjects();

}  // namespace qp::xml
