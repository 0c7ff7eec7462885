#!/usr/bin/env bash
# Runs the end-to-end tests (arguments go to Vitest). As root they run in a network namespace of
# their own that has only loopback, so that nothing in them can reach another address; where no
# such namespace can be made they run as they are, and the browsers' own switches keep them off
# every outside name.
set -euo pipefail
cd "$(dirname "$0")/../.."
if [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null && command -v ip >/dev/null &&
   unshare --net sh -c 'ip link set lo up' 2>/dev/null; then
  exec unshare --net sh -c 'ip link set lo up && exec npx vitest run --project e2e "$@"' sh "$@"
fi
exec npx vitest run --project e2e "$@"
