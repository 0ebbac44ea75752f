#!/usr/bin/env bash
# Installs the Debian packages the project needs, by name. Idempotent.
# Usage: scripts/install-deps.sh [--runtime|--test]
#   --runtime  what building and running the server needs (default)
#   --test     also what the test suite needs (namespaces, avahi, wine, chromium)
set -euo pipefail
mode=${1:---runtime}

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi

runtime_pkgs=(
  build-essential cmake ninja-build ccache pkg-config
  libboost1.81-dev nlohmann-json3-dev libfmt-dev libpugixml-dev
  qt6-base-dev qt6-svg-dev libgl-dev libavahi-client-dev
  fonts-noto-color-emoji fonts-dejavu-core
)
test_pkgs=(
  libgtest-dev libgmock-dev libbenchmark-dev clang clang-format clang-tidy
  iproute2 dbus avahi-daemon avahi-utils python3
  xvfb xauth trayer x11-apps imagemagick
  chromium
  g++-mingw-w64-x86-64-posix wine64 wine
)

pkgs=("${runtime_pkgs[@]}")
if [ "$mode" = "--test" ]; then
  pkgs+=("${test_pkgs[@]}")
  # The browser tests need node and npm; Debian's packages only where none is installed.
  if ! command -v node >/dev/null || ! command -v npm >/dev/null; then pkgs+=(nodejs npm); fi
fi

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#pkgs[@]} packages present"
  exit 0
fi
echo "install-deps: installing ${missing[*]}"

# Never let a package's install start a daemon in this machine's own network
# namespace (avahi-daemon above all): a policy-rc.d that refuses every start.
policy=/usr/sbin/policy-rc.d
made_policy=0
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$policy" >/dev/null
  $SUDO chmod +x "$policy"
  made_policy=1
fi
cleanup() { if [ "$made_policy" = 1 ]; then $SUDO rm -f "$policy"; fi; }
trap cleanup EXIT

export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
