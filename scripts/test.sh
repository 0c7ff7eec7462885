#!/usr/bin/env bash
# Builds Tolvany and runs every test: the C++ and front-end tests, then the C++ tests once
# more under AddressSanitizer and UndefinedBehaviorSanitizer, then a few seconds of each fuzz
# target (scripts/fuzz.sh runs them longer).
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
