#!/usr/bin/env bash
# End-to-end: with no browser to be found the program tells the user, then ends abnormally with
# the fatal "Failed to setup app: ".
#
#   e2e_no_browser.sh <tolvany executable>
set -uo pipefail
exe=$1
work=$(mktemp -d /tmp/tolvany-e2e-XXXXXX)
trap 'rm -rf "$work"' EXIT

status=0
TOLVANY_BROWSER=/nonexistent/chromium XDG_DATA_HOME="$work/data" timeout 60 "$exe" \
  >"$work/out" 2>"$work/err" || status=$?
cat "$work/err"

fail() { echo "FAIL: $*" >&2; exit 1; }
[ "$status" -ne 0 ] || fail "the program ended with code 0"
[ "$status" -ne 124 ] || fail "the program did not end within 60 s"
grep -q '^Could not find the Chromium browser\.$' "$work/err" || fail "no runtime-missing message"
grep -q '^Failed to setup app: ' "$work/err" || fail "no 'Failed to setup app: ' report"
# The message comes first, then the fatal report.
[ "$(grep -n 'Could not find' "$work/err" | cut -d: -f1)" -lt \
  "$(grep -n 'Failed to setup app' "$work/err" | cut -d: -f1)" ] || fail "report before message"
echo "ended abnormally with code $status and the runtime-missing message"
