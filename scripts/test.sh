#!/usr/bin/env bash
# Builds Tolvany and runs every test: the C++ and front-end tests, then the C++ tests once
# more under AddressSanitizer and UndefinedBehaviorSanitizer, a few seconds of each fuzz target
# (scripts/fuzz.sh runs them longer), then the Windows build's tests under Wine (cross-compiled
# with mingw-w64, using the native build's tools and front end).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --test
jobs="$(nproc)"

cmake -S . -B build
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j4

cmake -S . -B build-sanitize -DTOLVANY_SANITIZE=ON -DTOLVANY_BUILD_WEB=OFF -DTOLVANY_WEB_TESTS=OFF
cmake --build build-sanitize -j"$jobs"
ctest --test-dir build-sanitize --output-on-failure -j"$jobs"

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DTOLVANY_FUZZ=ON -DTOLVANY_BUILD_WEB=OFF \
  -DTOLVANY_WEB_TESTS=OFF
cmake --build build-fuzz -j"$jobs" --target fuzzers
ctest --test-dir build-fuzz --output-on-failure -L fuzz -j4

cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
      -DTOLVANY_HOST_BUILD="$PWD/build"
# Wine shows the task dialogs of its tests on a virtual display. The build runs there too: listing
# the tests starts Wine's server and desktop, which the tests then share for a while, and they
# keep the display they were started with. A test whose Wine process fails to start (seen once
# in some thirty runs, in a table test of a pure function) runs once more.
xvfb-run -a sh -c "cmake --build build-windows -j$jobs &&
  ctest --test-dir build-windows --output-on-failure -j4 --repeat until-pass:2"
