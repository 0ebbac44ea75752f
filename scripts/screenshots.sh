#!/usr/bin/env bash
# Starts the real desktop server under Xvfb (with trayer as the tray host) in a
# temporary folder and saves screenshots for review into docs/screenshots/:
#   main-window.png            the main window with a tablet connected and the log filling
#   settings-post-upgrade.png  the Settings window as it opens by itself at a first start
#   settings.png               File > Settings
#   about.png                  Help > About
#   tray.png                   the tray area with the server's icon
#   help-menu.png              the Help menu
# Everything runs in a network namespace of its own (loopback only), so nothing
# is announced or served on this machine's network.
#   scripts/screenshots.sh [build-dir]     (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
[ -d "$build" ] || build="$root/$1"
server="$build/src/ui/korvanthelix-server"
tablet="$build/tools/tablet-client/korvanthelix-tablet"
simbridge="$build/tools/fake-simbridge/fake-simbridge"
out="$root/docs/screenshots"

if [ "${KVX_SCREENSHOTS_INNER:-}" != 1 ]; then
  source "$root/scripts/env.sh"
  cmake --build "$build" --target korvanthelix-server -j2 >/dev/null
  cmake --build "$build" --target korvanthelix-tablet fake-simbridge -j2 >/dev/null 2>&1 || true
  mkdir -p "$out"
  # A network namespace of our own: only loopback exists inside.
  exec unshare -n env KVX_SCREENSHOTS_INNER=1 bash -c \
    "ip link set lo up && xvfb-run -a -s '-screen 0 1280x900x24 -nolisten tcp' '$0' '$build'"
fi

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# The X11 helper: pointer clicks and keys through the XTest extension.
cat >"$work/xinput.py" <<'PY'
import ctypes, sys, time
x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
xtst = ctypes.cdll.LoadLibrary("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XStringToKeysym.restype = ctypes.c_ulong
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
for f in ("XTestFakeMotionEvent", "XTestFakeButtonEvent", "XTestFakeKeyEvent"):
    getattr(xtst, f).argtypes = [ctypes.c_void_p] + [ctypes.c_int] * (4 if f == "XTestFakeMotionEvent" else 3)
x11.XFlush.argtypes = [ctypes.c_void_p]
d = x11.XOpenDisplay(None)
args = sys.argv[1:]
while args:
    cmd = args.pop(0)
    if cmd == "click":
        x, y = int(args.pop(0)), int(args.pop(0))
        xtst.XTestFakeMotionEvent(d, -1, x, y, 0)
        x11.XFlush(d); time.sleep(0.2)
        xtst.XTestFakeButtonEvent(d, 1, 1, 0); xtst.XTestFakeButtonEvent(d, 1, 0, 0)
    elif cmd == "key":
        kc = x11.XKeysymToKeycode(d, x11.XStringToKeysym(args.pop(0).encode()))
        xtst.XTestFakeKeyEvent(d, kc, 1, 0); xtst.XTestFakeKeyEvent(d, kc, 0, 0)
    x11.XFlush(d)
    time.sleep(0.4)
PY
xin() { python3 "$work/xinput.py" "$@"; }

# The id and top-left corner of the window with this exact title, once it is mapped.
window_id() {
  for _ in $(seq 1 50); do
    local id
    id=$(xwininfo -root -tree 2>/dev/null | awk -v t="\"$1\":" '$2 == t || index($0, t) { print $1; exit }')
    if [ -n "$id" ] && xwininfo -id "$id" | grep -q "IsViewable"; then
      echo "$id"
      return 0
    fi
    sleep 0.2
  done
  echo "screenshots: window '$1' did not appear" >&2
  return 1
}
corner() { xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF} END {print x, y}'; }
shot() { import -window "$1" "$out/$2"; echo "screenshots: $out/$2"; }

trayer --edge top --align right --widthtype pixel --width 160 --height 28 --transparent false \
  --tint 0x303030 --SetDockType true >/dev/null 2>&1 &
pids+=($!)
sleep 1

# A fresh application folder: no server version recorded, so this is a first start.
cp "$server" "$work/"
cp -r "$build/src/ui/resources" "$work/resources"
printf '[Server]\nport = 18765\n' >"$work/settings.ini"
"$work/korvanthelix-server" >"$work/stdout.txt" 2>&1 &
pids+=($!)

main=$(window_id "Korvanthelix Server")
settings=$(window_id "Settings")
sleep 0.5
shot "$settings" settings-post-upgrade.png
read -r sx sy < <(corner "$settings")
xin click $((sx + 300)) $((sy + 10)) key Escape

# A tablet (and a SimBridge for it) so the window shows live state.
if [ -x "$simbridge" ]; then
  "$simbridge" >/dev/null 2>&1 &
  pids+=($!)
fi
if [ -x "$tablet" ]; then
  sleep 1
  (sleep 60 | "$tablet" --host 127.0.0.1 --port 18765 --aircraft A320 --version 0.4.1 >/dev/null 2>&1) &
  pids+=($!)
fi
sleep 3
shot "$main" main-window.png
import -window root -crop 160x28+1120+0 "$out/tray.png" && echo "screenshots: $out/tray.png"

read -r mx my < <(corner "$main")
xin click $((mx + 20)) $((my + 12)) key Down key Return
about_or_settings=$(window_id "Settings")
sleep 0.5
shot "$about_or_settings" settings.png
read -r sx sy < <(corner "$about_or_settings")
xin click $((sx + 300)) $((sy + 10)) key Escape

xin click $((mx + 140)) $((my + 12))
sleep 0.3
import -window root -crop 420x330+$((mx + 100))+$((my)) "$out/help-menu.png" && echo "screenshots: $out/help-menu.png"
xin key Up key Return
about=$(window_id "About Korvanthelix")
sleep 0.5
shot "$about" about.png
read -r ax ay < <(corner "$about")
xin click $((ax + 240)) $((ay + 10)) key Escape

# The tray as a user meets it: Minimize to Tray hides the window, a click on the
# icon brings it back.
viewable() { xwininfo -id "$1" | grep -q "IsViewable"; }
read -r bx by < <(corner "$main")
xin click $((bx + 1000)) $((by + 392))
sleep 0.5
if viewable "$main"; then echo "screenshots: CHECK: the window did not hide to the tray" >&2; fi
icon=$(xwininfo -root -tree | awk '/"Korvanthelix Server"/ && / 2[0-9]x2[0-9]\+/ {print $1; exit}')
if [ -n "$icon" ]; then
  read -r ix iy < <(corner "$icon")
  xin click $((ix + 8)) $((iy + 8))
else
  xin click 1268 14
fi
sleep 0.8
if viewable "$main"; then echo "screenshots: tray: hide and show work"; else echo "screenshots: CHECK: a click on the tray icon did not show the window" >&2; fi

# File > Exit ends the server.
server_pid=${pids[1]}
xin click $((bx + 20)) $((by + 12)) key Up key Return
for _ in $(seq 1 25); do kill -0 "$server_pid" 2>/dev/null || break; sleep 0.2; done
if kill -0 "$server_pid" 2>/dev/null; then echo "screenshots: CHECK: File > Exit did not end the server" >&2; else echo "screenshots: File > Exit ended the server"; fi
echo "screenshots: done"
