#!/usr/bin/env bash
# Builds the fuzz targets (Clang, libFuzzer, ASan and UBSan) in build-fuzz/ and runs each for
# a while from its corpus in tests/fuzz/, printing the executions run and the coverage reached.
# The test command runs each for a few seconds; this is the longer run.
#
#   scripts/fuzz.sh [seconds per target, default 600] [target ...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
shift || true
targets=("$@")
[ "${#targets[@]}" -gt 0 ] ||
  targets=(asset_request_fuzz stored_bytes_fuzz opener_scope_fuzz bridge_message_fuzz)

scripts/install-deps.sh --test
[ -d dist ] || { cmake -S . -B build && cmake --build build -j4 --target tolvany_web; }
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DTOLVANY_FUZZ=ON -DTOLVANY_BUILD_WEB=OFF \
  -DTOLVANY_WEB_TESTS=OFF
cmake --build build-fuzz -j4 --target fuzzers
for target in "${targets[@]}"; do
  echo "== $target, $seconds s"
  bash tests/fuzz/run_fuzzer.sh "$(find build-fuzz/src -type f -name "$target")" \
    "tests/fuzz/$target" "$seconds"
done
