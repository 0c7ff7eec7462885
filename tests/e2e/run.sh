#!/usr/bin/env bash
# Runs the end-to-end tests (arguments go to Vitest), isolated from the network where the
# machine allows it.
set -euo pipefail
exec "$(dirname "$0")/isolated.sh" npx vitest run --project e2e "$@"
