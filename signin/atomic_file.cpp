/*
 * Forwards to the base library's atomic writer, turning its zero for success into true, and passes
 * the test interrupt through.
 */
#include "signin/atomic_file.h"

#include "base/atomic_file.h"

namespace qp::signin {

void SetReplaceInterruptForTesting(long long bytes) { qp::base::SetAtomicWriteInterruptForTesting(bytes); }

bool ReplaceFileAtomically(const std::string& path, const std::string& bytes) {
  return qp::base::WriteFileAtomically(path, bytes.data(), bytes.size(), true) == 0;
}

}  // namespace qp::signin
