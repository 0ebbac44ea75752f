#!/usr/bin/env bash
# The Windows part of the tests: cross-builds the server core, the headless
# server, the Windows tests and the fakes with mingw-w64 (build-win/), sets up a
# wine prefix outside the sources (build-win/wineprefix), runs the Windows tests
# under wine, then the two end-to-end runs (PMDG 737 through the fake
# SimConnect.dll, iFly 737 MAX through the fake plug-in process).
#   scripts/test-windows.sh            everything
#   scripts/test-windows.sh --build    only the cross-build
# Environment: KVX_WIN_BUILD (default build-win), KVX_WIN_BUILD_TYPE (Release).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/env.sh

build=${KVX_WIN_BUILD:-build-win}
case "$build" in /*) ;; *) build="$PWD/$build" ;; esac
build_type=${KVX_WIN_BUILD_TYPE:-Release}
only_build=0
if [ "${1:-}" = "--build" ]; then only_build=1; fi

for tool in x86_64-w64-mingw32-g++-posix wine wineserver python3; do
  command -v "$tool" >/dev/null || { echo "test-windows: $tool is missing (scripts/install-deps.sh --test)"; exit 1; }
done
toolchain="$PWD/cmake/mingw-w64-x86_64.cmake"
start=$SECONDS

# ---- wine: a private prefix, no display, and never left running ----
export WINEPREFIX="$build/wineprefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
wine_started=0
stop_wine() { if [ "$wine_started" = 1 ]; then wineserver -k </dev/null >/dev/null 2>&1 || true; fi; }
trap stop_wine EXIT

setup_prefix() {
  wine_started=1
  if [ ! -f "$WINEPREFIX/.kvx-ready" ]; then
    echo "== wine prefix ($WINEPREFIX)"
    mkdir -p "$WINEPREFIX"
    wineboot --init </dev/null >/dev/null 2>&1
    # Windows without X; no crash dialog; Windows 10.
    wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f </dev/null >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f </dev/null >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine' /v Version /d win10 /f </dev/null >/dev/null 2>&1
    wineserver -w
    touch "$WINEPREFIX/.kvx-ready"
  fi
  # A persistent wineserver whose background services get /dev/null, so that
  # nothing of wine holds the pipes of ctest or CI.
  wineserver -p 300 </dev/null >/dev/null 2>&1 || true  # one may already serve this prefix
  wineboot </dev/null >/dev/null 2>&1
}

# ---- GoogleTest for mingw (Debian ships only its sources) ----
if [ ! -f "$build/deps/gtest/lib/cmake/GTest/GTestConfig.cmake" ]; then
  echo "== GoogleTest for mingw"
  cmake -S /usr/src/googletest -B "$build/deps/gtest-build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$build/deps/gtest" >/dev/null
  cmake --build "$build/deps/gtest-build" -j2 >/dev/null
  cmake --install "$build/deps/gtest-build" >/dev/null
fi

# Test discovery runs the test executable under wine at build time.
if [ "$only_build" = 0 ]; then setup_prefix; fi

echo "== cross-build ($build, $build_type)"
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE="$build_type" \
  -DKVX_WERROR=ON -DKVX_BUILD_QT=OFF -DKVX_BUILD_BENCH=OFF >/dev/null
targets=(korvanthelix-headless fake-simconnect-dll fake-ifly-plugin)
if [ "$only_build" = 0 ]; then targets+=(windows_tests); fi
cmake --build "$build" -j2 --target "${targets[@]}"
echo "   built in $((SECONDS - start)) s"
if [ "$only_build" = 1 ]; then exit 0; fi

echo "== Windows tests under wine"
ctest --test-dir "$build/tests/windows" --output-on-failure --timeout 180

echo "== end to end under wine"
python3 tests/windows/wine_e2e.py --build "$build"

echo "== Windows part passed in $((SECONDS - start)) s"
