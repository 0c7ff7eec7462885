#!/usr/bin/env bash
# End-to-end: with no browser to be found the program tells the user, then ends abnormally with
# the fatal "Failed to setup app: ".
#
#   e2e_no_browser.sh <tolvany executable>
set -euo pipefail
exe=$1
source "$(dirname "$0")/support/x_session.sh"
prepare_normal_user "$exe"

status=0
timeout 60 "${as_user[@]}" TOLVANY_BROWSER=/nonexistent/chromium "$user_exe" \
  >"$work/app.out" 2>"$work/app.err" || status=$?

[ "$status" -ne 0 ] || fail "the program ended with code 0"
[ "$status" -ne 124 ] || fail "the program did not end within 60 s"
grep -q '^Could not find the Chromium browser\.$' "$work/app.err" || fail "no runtime-missing message"
grep -q '^Failed to setup app: ' "$work/app.err" || fail "no 'Failed to setup app: ' report"
# The message comes first, then the fatal report.
[ "$(grep -n 'Could not find' "$work/app.err" | cut -d: -f1)" -lt \
  "$(grep -n 'Failed to setup app' "$work/app.err" | cut -d: -f1)" ] || fail "report before message"
echo "ended abnormally with code $status and the runtime-missing message"
