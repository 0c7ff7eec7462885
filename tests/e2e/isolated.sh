#!/usr/bin/env bash
# Runs its arguments as a command from the repository's root. As root it runs in a network
# namespace of its own that has only loopback, so that nothing in it can reach another address;
# where no such namespace can be made it runs as it is, and the browsers' own switches keep
# them off every outside name.
set -euo pipefail
cd "$(dirname "$0")/../.."
if [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null && command -v ip >/dev/null &&
   unshare --net sh -c 'ip link set lo up' 2>/dev/null; then
  exec unshare --net sh -c 'ip link set lo up && exec "$@"' sh "$@"
fi
exec "$@"
