#!/usr/bin/env bash
# Measures same-room bleed end to end and prints the table (a benchmark: not part of the tests).
# TOLVANY_BLEED_RUNS sets how often each scene is measured with mates (default 3);
# TOLVANY_TEST_AUDIO_SLIP=1 makes the audio clocks slip (see audioSlip.ts).
set -euo pipefail
exec "$(dirname "$0")/isolated.sh" npx vitest run --config tests/e2e/bleed-table.config.ts "$@"
