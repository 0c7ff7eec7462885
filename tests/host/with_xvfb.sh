#!/usr/bin/env bash
# Runs a command against an X server of its own: a private Xvfb on a display it picks itself,
# given to the command as DISPLAY and ended afterwards. The command's exit code is the result.
#
#   with_xvfb.sh <command> [arguments...]
set -euo pipefail
work=$(mktemp -d /tmp/tolvany-xvfb-XXXXXX)
xvfb_pid=
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb writes its display number once it accepts clients; wait for that at most 20 s. It keeps
# running as it is when its last client leaves (-noreset), as a desktop's server does: a reset
# would refuse the next client for a moment.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" \
  2>"$work/xvfb.err" &
xvfb_pid=$!
for _ in $(seq 200); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.1
done
if ! [ -s "$work/display" ]; then
  echo "Xvfb did not start:" >&2
  cat "$work/xvfb.err" >&2
  exit 1
fi
DISPLAY=":$(head -n1 "$work/display")" "$@"
