#!/usr/bin/env bash
# The main job, for now: build, then show the registry of a throwaway
# platform home through qp-reg.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
export QP_PLATFORM_HOME="$home"
if [ -x build/release/tools/qp-reg ]; then
  build/release/tools/qp-reg dump 'HKEY_CLASSES_ROOT\.txt' || true
fi
