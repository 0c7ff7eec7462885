#!/usr/bin/env bash
# End-to-end: the real executable under Xvfb with a real window manager (Openbox). The window's
# size hints carry the minimum size (360 x 560 of page plus what the browser's bars take), and a
# resize to 200 x 200 stops at that minimum: the window is never smaller, so the host's grow-back
# has nothing to do and there is no jump.
#
#   e2e_window_manager.sh <tolvany executable>
set -euo pipefail
exe=$1
source "$(dirname "$0")/support/x_session.sh"
command -v openbox >/dev/null || fail "openbox is not installed (scripts/install-deps.sh --test)"
wm_pid=
trap '[ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null; cleanup' EXIT
start_xvfb
openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm_pid=$!
wait_for 10 bash -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' ||
  fail "Openbox did not start"

XDG_DATA_HOME="$work/data" "$exe" >"$work/app.out" 2>"$work/app.err" &
app_pid=$!
wait_for 30 find_window || fail "no window titled Tolvany appeared"

# The browser's bars above the page: the window's height less the page's 820.
read -r width height < <(window_size)
frame=$((height - 820))
minimum="program specified minimum size: 360 by $((560 + frame))"
hints() { xprop -id "$window" WM_NORMAL_HINTS; }
wait_for 10 bash -c "xprop -id $window WM_NORMAL_HINTS | grep -q '$minimum'" ||
  fail "the size hints do not carry the minimum: $(hints)"
echo "the size hints say: $minimum"

# Every size the window takes while it is resized is recorded.
xev -id "$window" -event structure -event property >"$work/sizes" 2>&1 &
xev_pid=$!
# Once a property change of the test's own shows in the record, xev is listening.
listening() {
  xprop -id "$window" -f _TOLVANY_TEST 8s -set _TOLVANY_TEST x
  grep -q _TOLVANY_TEST "$work/sizes"
}
wait_for 10 listening || fail "xev did not start listening"
xdotool windowsize "$window" 200 200
stopped() { [ "$(window_size)" = "360 $((560 + frame))" ]; }
wait_for 10 stopped || fail "the window did not stop at the minimum: $(window_size)"
# xev may lag behind the window on a busy machine: the record is read once it holds the final
# size. A grow-back would show in it as a size below the minimum first.
recorded() { grep -q "width 360, height $((560 + frame))," "$work/sizes"; }
wait_for 10 recorded || fail "the record of sizes never showed the final size"
kill "$xev_pid"
smaller=$(grep -o 'width [0-9]*, height [0-9]*' "$work/sizes" |
  awk -v h=$((560 + frame)) '{ gsub(",", ""); if ($2 < 360 || $4 < h) print }')
[ -z "$smaller" ] || fail "the window was made smaller than the minimum first: $smaller"
echo "a resize to 200 x 200 stopped at $(window_size) without a jump"

close_window_expecting_exit_zero
