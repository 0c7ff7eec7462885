#!/usr/bin/env bash
# End-to-end: the real executable under Xvfb, started by a normal user. Its window "Tolvany"
# appears and is the page alone (exactly the page's 480 x 820, as Xvfb has no window manager to
# add a frame, with the page's own background in its top row, not a browser bar's white band), the
# page draws, the window shows the program's icon and keeps its minimum size, closing it ends the
# process with exit code 0, the browser's own messages went to its log, not to the program's
# error stream, and the profile folder and that log are the user's alone.
#
#   e2e_window.sh <tolvany executable> <folder for the screenshot>
set -euo pipefail
exe=$1
out=$2
icon_png="$(dirname "$0")/../../src/icon/images/32x32.png"
source "$(dirname "$0")/support/x_session.sh"
start_xvfb
prepare_normal_user "$exe"

"${as_user[@]}" "$user_exe" >"$work/app.out" 2>"$work/app.err" &
app_pid=$!

wait_for 30 find_window || fail "no window titled Tolvany appeared"
echo "window $window appeared"

# The page draws: the window is plain white until the page shows text, so it then holds both
# dark and light pixels, and the page's background (#0f1115) reaches the window's top edge.
page_drawn() {
  import -window "$window" "$out/e2e-window.png" 2>/dev/null &&
    awk 'BEGIN { exit !(ARGV[1] > 0.5) }' \
      "$(convert "$out/e2e-window.png" -colorspace Gray -format '%[fx:maxima-minima]' info:)" &&
    [ "$(convert "$out/e2e-window.png" -crop 1x1+240+2 -format '%[hex:p{0,0}]' info:)" = 0F1115 ]
}
wait_for 30 page_drawn || fail "the page did not draw up to the window's top (see $out/e2e-window.png)"
import -window root "$out/e2e-screen.png"
read -r width height < <(window_size)
[ "$width" -eq 480 ] && [ "$height" -eq 820 ] ||
  fail "the window is $width x $height, not the page's 480 x 820 (see $out/e2e-window.png)"
echo "the page drew, and the window is the page alone, 480 x 820: $out/e2e-window.png"

# The window's _NET_WM_ICON is the 32-pixel image the executable carries (Xvfb has no window
# manager to ask for another size), pixel for pixel: width, height, then 0xAARRGGBB values. The
# browser sets an icon of its own too; the program's must be the one that stays.
expected_icon="_NET_WM_ICON=32, 32, $(convert "$icon_png" -depth 8 rgba:- | od -An -v -tu1 -w4 |
  awk '{ printf "%s%.0f", sep, $4 * 16777216 + $1 * 65536 + $2 * 256 + $3; sep = ", " }')"
window_icon() { xprop -id "$window" -notype -f _NET_WM_ICON 32c '=$0+\n' _NET_WM_ICON; }
has_icon() { [ "$(window_icon)" = "$expected_icon" ]; }
wait_for 10 has_icon || fail "the window does not show the program's icon: $(window_icon | cut -c1-200)"
echo "the window shows the program's icon"

# The window (the page alone) is kept at 360 x 560 or more: shrunk from outside, it grows back.
xdotool windowsize "$window" 200 200
kept_minimum() {
  read -r w h < <(window_size)
  [ "$w" -ge 360 ] && [ "$h" -ge 560 ]
}
wait_for 10 kept_minimum || fail "the window stayed smaller than 360 x 560"
echo "the window kept its minimum size (it was ${width} x ${height})"

# After the resizing and whatever the page and the browser did meanwhile, the icon is still (or
# again) the program's.
wait_for 10 has_icon || fail "the window lost the program's icon: $(window_icon | cut -c1-200)"

close_window_expecting_exit_zero

# The browser talks (D-Bus and the like) into its log in the profile folder; the program itself
# said nothing.
profile="$user_home/data/com.tolvany.app"
[ -f "$profile/browser.log" ] || fail "the browser's log is missing"
[ ! -s "$work/app.err" ] || fail "the program's error stream is not empty"
echo "the program's error stream stayed empty; the browser wrote $(wc -l <"$profile/browser.log") lines to its log"

# The profile (the page's storage, the browser's cookies and its log) is the user's alone: the
# folder the program made belongs to the user whose home it is in, and neither it nor the log is
# open to anybody else.
[ "$(stat -c %u "$profile")" = "$(stat -c %u "$user_home")" ] ||
  fail "the profile folder belongs to $(stat -c %U "$profile"), not to the user"
private() { [ $((0$(stat -c %a "$1") & 077)) -eq 0 ]; }
private "$profile" || fail "the profile folder is open to others: $(stat -c %A "$profile")"
private "$profile/browser.log" || fail "the browser's log is open to others: $(stat -c %A "$profile/browser.log")"
echo "the profile folder and the browser's log are the user's alone"
