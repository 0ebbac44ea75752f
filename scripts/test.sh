#!/usr/bin/env bash
# New machine: install what the tests need, build everything, run every test.
#   scripts/test.sh            all stages
# Stages: the warnings-as-errors build with every test (ctest), the core's tests
# again under ThreadSanitizer and under AddressSanitizer+UBSan, then the Windows
# cross-build with its tests and end-to-end runs under wine.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/env.sh

scripts/install-deps.sh --test

echo "== build (warnings are errors)"
cmake --preset ci >/dev/null
cmake --build --preset ci

echo "== style"
scripts/lint.sh build

echo "== tests"
ctest --preset ci -j2 --timeout 300

core_tests=(app_tests server_tests)
for preset in tsan asan; do
  echo "== core tests under $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --target "${core_tests[@]}"
  for t in "${core_tests[@]}"; do
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ASAN_OPTIONS="detect_leaks=1" \
      "build-$preset/tests/$t" --gtest_brief=1
  done
done
echo "== Windows: mingw-w64 cross-build, tests and end-to-end runs under wine"
scripts/test-windows.sh

echo "== all stages passed"
