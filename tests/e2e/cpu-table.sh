#!/usr/bin/env bash
# Measures what a participant costs in CPU beside the bare page and prints the table (a
# benchmark: not part of the tests). See tests/e2e/cpu.table.ts for its settings.
set -euo pipefail
exec "$(dirname "$0")/isolated.sh" npx vitest run --config tests/e2e/cpu-table.config.ts "$@"
