#!/usr/bin/env bash
# Runs the web CDU browser tests: installs playwright-core from the lock file when
# needed, then drives the system's Chromium against web_test_server on 127.0.0.1.
# Usage: run_browser_tests.sh <web_test_server> [chromium [web_fake_server]]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
export KVX_WEB_SERVER=$(realpath "$1")
export KVX_CHROMIUM=${2:-/usr/bin/chromium}
tests=(browser_test.mjs)
if [ -n "${3:-}" ]; then
  export KVX_WEB_FAKE_SERVER=$(realpath "$3")
  tests+=(browser_fakes_test.mjs)
fi
cd "$here"
if [ ! -f node_modules/playwright-core/package.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
exec node --test --test-timeout=90000 "${tests[@]}"
