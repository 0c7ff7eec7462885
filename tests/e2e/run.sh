#!/usr/bin/env bash
# Runs the end-to-end tests (arguments go to Vitest), isolated from the network where the
# machine allows it. TOLVANY_TEST_AUDIO_SLIP=1 makes every browser's audio clock slip behind
# the wall clock, as it does on some machines (see audioSlip.ts).
set -euo pipefail
exec "$(dirname "$0")/isolated.sh" npx vitest run --project e2e "$@"
