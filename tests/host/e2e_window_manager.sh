#!/usr/bin/env bash
# End-to-end: the real executable under Xvfb with a real window manager (Openbox), started by a
# normal user (by "nobody" when the test runs as root). The window's size hints carry the minimum
# size (360 x 560 of page plus what the browser's bars take) next to what the browser put there
# itself, so that a drag of the window's corner far beyond the minimum, and a resize to 200 x 200,
# stop at that minimum: the window is never smaller, so the host's grow-back has nothing to do
# and there is no jump.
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

prepare_normal_user "$exe"
"${as_user[@]}" "$user_exe" >"$work/app.out" 2>"$work/app.err" &
app_pid=$!
wait_for 30 find_window || fail "no window titled Tolvany appeared"

# The browser's bars above the page: the window's height less the page's 820.
read -r width height < <(window_size)
frame=$((height - 820))
min_height=$((560 + frame))
minimum="program specified minimum size: 360 by $min_height"
hints() { xprop -id "$window" WM_NORMAL_HINTS; }
wait_for 10 bash -c "xprop -id $window WM_NORMAL_HINTS | grep -q '$minimum'" ||
  fail "the size hints do not carry the minimum: $(hints)"
# The browser's own gravity, which it writes when it maps the window, is still there.
hints | grep -q 'window gravity: Static' || fail "the browser's part of the size hints is lost: $(hints)"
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
at_minimum() { [ "$(window_size)" = "360 $min_height" ]; }

# A drag with Alt and the right button (Openbox's resize) from near the bottom right corner to
# the screen's top left corner, far beyond the minimum, in steps as a hand makes them: each once
# the window has followed the one before, to the size the pointer asks or the minimum. Openbox
# begins to resize at the first move after the press and follows the pointer from the next; a
# move that reaches it together with that first one (on a busy machine) only begins the resize,
# so a step the window does not follow is made once more, by way of a pixel beside it.
read -r left top < <(xwininfo -id "$window" |
  awk '/Absolute upper-left X:/ {x=$4} /Absolute upper-left Y:/ {y=$4} END {print x, y}')
right=$((left + width - 10))
bottom=$((top + height - 10))
xdotool mousemove "$right" "$bottom" keydown alt mousedown 3 mousemove $((right - 1)) $((bottom - 1))
for step in 9 8 7 6 5 4 3 2 1 0; do
  x=$((right * step / 10))
  y=$((bottom * step / 10))
  asked_width=$((width - (right - x)))
  asked_height=$((height - (bottom - y)))
  expected="$((asked_width > 360 ? asked_width : 360)) $((asked_height > min_height ? asked_height : min_height))"
  followed() { [ "$(window_size)" = "$expected" ]; }
  xdotool mousemove "$x" "$y"
  wait_for 2 followed || xdotool mousemove $((x + 1)) "$y" mousemove "$x" "$y"
  wait_for 10 followed || fail "the window did not follow the drag to $expected: $(window_size)"
done
xdotool mouseup 3 keyup alt
at_minimum || fail "the drag did not stop at the minimum: $(window_size)"
echo "a drag of the corner to the screen's corner stopped at $(window_size)"

# A resize asked of the window manager stops there too.
xdotool windowsize "$window" 200 200
wait_for 10 at_minimum || fail "the window did not stop at the minimum: $(window_size)"
# xev may lag behind the window on a busy machine: the record is read once a change made after
# the resize shows in it. A size below the minimum, even for a moment, would be in it.
xprop -id "$window" -f _TOLVANY_TEST_DONE 8s -set _TOLVANY_TEST_DONE x
recorded() { grep -q _TOLVANY_TEST_DONE "$work/sizes"; }
wait_for 10 recorded || fail "the record of sizes never caught up"
kill "$xev_pid"
grep -q "width 360, height $min_height," "$work/sizes" || fail "the record shows no resize"
smaller=$(grep -o 'width [0-9]*, height [0-9]*' "$work/sizes" |
  awk -v h="$min_height" '{ gsub(",", ""); if ($2 < 360 || $4 < h) print }')
[ -z "$smaller" ] || fail "the window was made smaller than the minimum: $smaller"
echo "a resize to 200 x 200 stopped at $(window_size); no size below the minimum was seen"

close_window_expecting_exit_zero
