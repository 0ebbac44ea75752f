#!/usr/bin/env bash
# New machine: install what the server needs, build it, and start it. The desktop
# window where a display exists; otherwise the headless server, saying so.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --runtime
scripts/build.sh default
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x build/src/ui/korvanthelix-server ]; then
  exec build/src/ui/korvanthelix-server
fi
echo "start: no display found: starting the headless server (log below; Ctrl+C quits)"
exec build/src/headless/korvanthelix-headless
