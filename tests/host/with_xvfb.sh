#!/usr/bin/env bash
# Runs a command against an X server of its own: a private Xvfb on a display it picks itself,
# given to the command as DISPLAY and ended afterwards. The command's exit code is the result.
# With --as-normal-user, the command's program is copied into a normal user's home and run from
# there as that user (prepare_normal_user: "nobody" when run by root), so that a browser it starts
# runs as a user's does, in its sandbox.
#
#   with_xvfb.sh [--as-normal-user] <command> [arguments...]
set -euo pipefail
source "$(dirname "$0")/support/x_session.sh"
start_xvfb
if [ "$1" = --as-normal-user ]; then
  shift
  prepare_normal_user "$1"
  shift
  set -- "${as_user[@]}" "$user_exe" "$@"
fi
status=0
"$@" || status=$?
exit "$status"
