#!/usr/bin/env bash
# Installs what building, running and testing Tolvany needs on Debian 12, only what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(build-essential cmake pkg-config libbrotli-dev brotli libssl-dev nlohmann-json3-dev
          libpng-dev libxcb1-dev libgtest-dev libgmock-dev libbenchmark-dev chromium)
if [ "${1:-}" = "--test" ]; then
  packages+=(xvfb xauth x11-utils xdotool imagemagick iproute2 curl)
  # A small window manager that honours size hints, for the window's minimum-size test; the
  # window CPU benchmark also minimises and covers the app window with it.
  packages+=(openbox)
  # The start-up benchmark's helper looks at the window through Xlib.
  packages+=(libx11-dev libxext-dev)
  # Clang with its libFuzzer runtime builds the fuzz targets.
  packages+=(clang libclang-rt-dev)
  # Synthetic speech for the microphones of the end-to-end tests.
  packages+=(espeak-ng)
  # The Windows build and its tests: Debian's mingw-w64 cross-compiler, Wine to run the
  # programs, GoogleTest's sources to build it for Windows.
  packages+=(g++-mingw-w64-x86-64-posix wine64 googletest)
fi
command -v node >/dev/null 2>&1 || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The front-end build (Vite) needs Node.js 20.19 or newer; Debian 12's own package is older.
node_version="$(node -p 'process.versions.node')"
if ! node -e 'const [a, b] = process.versions.node.split(".").map(Number); process.exit(a > 20 || (a === 20 && b >= 19) ? 0 : 1)'; then
  echo "Tolvany's front end needs Node.js 20.19 or newer; this machine has $node_version." >&2
  exit 1
fi

# Installed again whenever the lock file changed since the last install.
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund
fi

# brotli's sources, which the Windows build compiles for Windows.
if [ "${1:-}" = "--test" ]; then
  scripts/fetch-brotli-source.sh
fi
