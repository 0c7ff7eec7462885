#!/usr/bin/env bash
# End-to-end: the real executable under Xvfb. Its window "Tolvany" appears, the page draws, the
# window keeps its minimum size, and closing it ends the process with exit code 0.
#
#   e2e_window.sh <tolvany executable> <folder for the screenshot>
set -euo pipefail
exe=$1
out=$2
source "$(dirname "$0")/support/x_session.sh"
start_xvfb

XDG_DATA_HOME="$work/data" "$exe" >"$work/app.out" 2>"$work/app.err" &
app_pid=$!

wait_for 30 find_window || fail "no window titled Tolvany appeared"
echo "window $window appeared"

# The page draws: the empty start document is plain white, the page shows text, so its area
# (below the browser's own bar, shown only to root, about --no-sandbox) holds both dark and
# light pixels.
top=0
[ "$(id -u)" -eq 0 ] && top=60
page_drawn() {
  import -window "$window" "$out/e2e-window.png" 2>/dev/null &&
    awk 'BEGIN { exit !(ARGV[1] > 0.5) }' "$(convert "$out/e2e-window.png" -crop "+0+$top" \
      +repage -colorspace Gray -format '%[fx:maxima-minima]' info:)"
}
wait_for 30 page_drawn || fail "the page did not draw (see $out/e2e-window.png)"
import -window root "$out/e2e-screen.png"
echo "the page drew: $out/e2e-window.png"

# The inner size is kept at 360 x 560 or more: shrunk from outside, the window grows back.
read -r width height < <(xwininfo -id "$window" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w, h}')
frame=$((height - 820))
xdotool windowsize "$window" 200 200
kept_minimum() {
  read -r w h < <(xwininfo -id "$window" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w, h}')
  [ "$w" -ge 360 ] && [ "$((h - frame))" -ge 560 ]
}
wait_for 10 kept_minimum || fail "the window stayed smaller than 360 x 560"
echo "the window kept its minimum size (it was ${width} x ${height})"

close_window_expecting_exit_zero
