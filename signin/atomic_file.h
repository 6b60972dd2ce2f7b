// Replacing a file so that a failed or interrupted write never loses its
// old content: the new bytes go to a temporary file in the same folder,
// are synced, and the temporary file is renamed over the old one.
#pragma once

#include <string>

namespace qp::signin {

// False when the new content could not be put in place; the old file is
// then as it was and no temporary file is left.
bool ReplaceFileAtomically(const std::string& path, const std::string& bytes);

// Test seam: from now on a write stops after this many bytes as if the
// process had been interrupted (negative: no interruption).
void SetReplaceInterruptForTesting(long long bytes);

}  // namespace qp::signin
