#!/usr/bin/env bash
# Sets up the machine, builds the sanitizer build and runs every test, then
# builds the suites with threads of their own under ThreadSanitizer and runs
# them.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset dev
cmake --build --preset dev -j "$(nproc)"
ctest --preset dev -j "$(nproc)"

# The tsan build registers only the suites with threads of their own (the
# waits, the COM runtime's apartments and activation cache, the registry);
# build just their binaries (a peer binary exists only once a folder has
# peer tests).
cmake --preset tsan
help=$(cmake --build --preset tsan --target help)
targets=()
for target in test_wait test_wait_peer test_platform_com test_platform_registry; do
  if grep -q "^${target}: " <<<"$help"; then targets+=("$target"); fi
done
if [ "${#targets[@]}" -eq 0 ]; then
  echo "test.sh: the tsan build has no test binary" >&2
  exit 1
fi
cmake --build --preset tsan -j "$(nproc)" --target "${targets[@]}"
ctest --preset tsan -j "$(nproc)"
