#!/usr/bin/env bash
# Style checks: clang-format on every C++ file, clang-tidy on the core's plain
# (non-coroutine) sources. Needs a configured build folder for compile commands.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

mapfile -t files < <(git ls-files '*.cpp' '*.hpp' '*.h' | grep -v '^tests/web/node_modules/')
bad=()
for f in "${files[@]}"; do
  clang-format --dry-run -Werror "$f" >/dev/null 2>&1 || bad+=("$f")
done
if [ ${#bad[@]} -gt 0 ]; then
  echo "lint: not clang-formatted (run clang-format -i): ${bad[*]}"
  exit 1
fi
echo "lint: ${#files[@]} files formatted"

if [ -f "$build/compile_commands.json" ] && command -v clang-tidy >/dev/null; then
  mapfile -t tidy < <(git ls-files 'src/app/*.cpp' 'src/server/json_writer.cpp' 'src/server/tablet_messages.cpp' \
                        'src/server/key_worker.cpp' | grep -v '_win\.cpp$')
  clang-tidy -p "$build" --quiet --warnings-as-errors='*' "${tidy[@]}" 2>&1 | grep -v '^[0-9]* warnings generated' || true
  clang-tidy -p "$build" --quiet --warnings-as-errors='*' "${tidy[@]}" >/dev/null 2>&1 || {
    echo "lint: clang-tidy reported problems"
    exit 1
  }
  echo "lint: clang-tidy clean on ${#tidy[@]} core files"
fi
