#!/usr/bin/env bash
# Configures and builds one preset: default (build/), ci, asan (build-asan/), tsan (build-tsan/).
set -euo pipefail
source "$(dirname "$0")/env.sh"
preset=${1:-default}
cd "$KVX_ROOT"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
