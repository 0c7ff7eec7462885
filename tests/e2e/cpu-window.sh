#!/usr/bin/env bash
# Measures what the real app window costs in CPU visible, covered and minimised, and prints the
# table (a benchmark: not part of the tests). Builds the app into build-cpu/ for the test
# service's port first. See tests/e2e/cpu-window.table.ts for its settings.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake -S . -B build-cpu -DTOLVANY_API_BASE=http://127.0.0.1:8799 >/dev/null
cmake --build build-cpu -j4 --target tolvany >/dev/null
exec tests/e2e/isolated.sh bash tests/host/with_xvfb.sh npx vitest run --config tests/e2e/cpu-window.config.ts "$@"
