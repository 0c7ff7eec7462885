#!/usr/bin/env bash
# End-to-end: the real executable under Xvfb, started by a normal user (by "nobody" when the test
# runs as root), shows the page and nothing of the browser above it: the window is exactly the
# page's 480 x 820 (Xvfb has no window manager to add a frame), and its top row is the page's own
# background, not a browser bar's white band.
#
#   e2e_user_window.sh <tolvany executable> <folder for the screenshot>
set -euo pipefail
exe=$1
out=$2
source "$(dirname "$0")/support/x_session.sh"
start_xvfb
prepare_normal_user "$exe"

"${as_user[@]}" "$user_exe" >"$work/app.out" 2>"$work/app.err" &
app_pid=$!
wait_for 30 find_window || fail "no window titled Tolvany appeared"

# The page's background (#0f1115) reaches the window's top edge once the page has drawn.
page_at_top() {
  import -window "$window" "$out/e2e-user-window.png" 2>/dev/null &&
    [ "$(convert "$out/e2e-user-window.png" -crop 1x1+240+2 -format '%[hex:p{0,0}]' info:)" = 0F1115 ]
}
wait_for 30 page_at_top ||
  fail "the window's top is not the page (see $out/e2e-user-window.png)"
read -r width height < <(window_size)
[ "$width" -eq 480 ] && [ "$height" -eq 820 ] ||
  fail "the window is $width x $height, not the page's 480 x 820 (see $out/e2e-user-window.png)"
echo "the window is the page alone, 480 x 820: $out/e2e-user-window.png"

close_window_expecting_exit_zero
