#!/usr/bin/env bash
# Builds Tolvany and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build
# Only the program and what it embeds: the tests are built by scripts/test.sh.
cmake --build build --target tolvany -j"$(nproc)"
exec build/tolvany
