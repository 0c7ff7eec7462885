#!/usr/bin/env bash
# End-to-end: in the real app window under Xvfb, no key opens a window of the browser's own, and
# the context menu is a web view's. The keys of developer tools and page source (F12,
# Ctrl+Shift+I, Ctrl+Shift+J, Ctrl+Shift+C, Ctrl+U) and those of the browser's own windows and
# pages (new window, incognito, new tab, reopen closed tab, history, downloads, bookmarks, clear
# browsing data, task manager, help) open no window and no target; a right-click on the page
# shows no menu; one in a text field shows the browser's editing menu (looked at in the
# screenshot it leaves). Every top-level window and menu the X server creates meanwhile, and
# every page the browser opens, is recorded, so even one that the host closes at once counts.
#
# The test's browser wrapper opens a debugging port besides the product's pipe, through which the
# test counts targets and watches the page (the product never opens one).
#
#   e2e_no_devtools.sh <tolvany executable> <folder for the screenshot>
set -euo pipefail
exe=$1
out=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/support/x_session.sh"

start_xvfb
prepare_normal_user "$exe"
start_app_with_port
read -r field_x field_y < <(node "$here/page_link.mjs" "$port" field) || fail "no text field"
[ "$(page_count)" -eq 1 ] || fail "the browser has $(page_count) pages before the test"
# A page the host has closed, which the key that reopens the last closed page would bring back.
node "$here/page_link.mjs" "$port" closed chrome://version/ || fail "no page was closed"

# Every window created on the screen from now on, with whether it is a menu (override-redirect).
xev -root -event substructure -event property >"$work/created" 2>&1 &
xev_pid=$!
listening() {
  xprop -root -f _TOLVANY_TEST 8s -set _TOLVANY_TEST x
  grep -q _TOLVANY_TEST "$work/created"
}
wait_for 10 listening || fail "xev did not start listening"
# Every page the browser opens from now on.
node "$here/page_link.mjs" "$port" created >"$work/pages" &
pages_pid=$!
wait_for 10 grep -q '^watching$' "$work/pages" || fail "the browser's pages are not watched"
node "$here/page_link.mjs" "$port" count
# The browser's windows created meanwhile, one a line: "menu" or "window", then x and y. X gives
# each client's windows ids of one range, which the app window shows.
created() {
  local id x y override
  grep -A2 '^CreateNotify' "$work/created" |
    sed -n 's/.*parent 0x[0-9a-f]*, window \(0x[0-9a-f]*\), (\(-*[0-9]*\),\(-*[0-9]*\)).*/\1 \2 \3/p
            s/.*override \(YES\|NO\)$/\1/p' |
    paste -d' ' - - | while read -r id x y override; do
    [ $((id >> 21)) -eq $((window >> 21)) ] || continue
    if [ "$override" = YES ]; then echo "menu $x $y"; else echo "window $x $y"; fi
  done
}

# The keys of developer tools and page source, then those of the browser's own windows and pages.
keys=(F12 ctrl+shift+i ctrl+shift+j ctrl+shift+c ctrl+u
  ctrl+n ctrl+shift+n ctrl+t ctrl+shift+t ctrl+h ctrl+j ctrl+shift+o ctrl+shift+Delete
  shift+Escape F1)
seen=1 # the right-click
xdotool windowfocus --sync "$window"
xdotool mousemove --window "$window" 5 $((field_y + 120)) click 1
for key in "${keys[@]}"; do
  xdotool key "$key"
  held=${key//[^+]/}
  seen=$((seen + ${#held} + 1)) # a keydown for each key pressed together
done
xdotool click 3
node "$here/page_link.mjs" "$port" seen "$seen" ||
  fail "the page did not see every key and the right-click; created meanwhile: $(created)"
# The text field's menu comes after everything above: once it is there, whatever those opened
# has been created too. A menu opens where the pointer is.
xdotool mousemove --window "$window" "$field_x" "$field_y"
eval "$(xdotool getmouselocation --shell)" # X, Y: the pointer on the screen
xdotool click 1 click 3
at_field() { awk -v x="$X" -v y="$Y" '$1 == "menu" && ($2 - x) ^ 2 <= 100 && ($3 - y) ^ 2 <= 100'; }
field_menu_opened() { [ -n "$(created | at_field)" ]; }
wait_for 10 field_menu_opened || fail "the text field's menu did not open: $(created)"
kill "$xev_pid" "$pages_pid"
import -window root "$out/e2e-text-field-menu.png"
xdotool key Escape

others=$(created | awk -v x="$X" -v y="$Y" '!($1 == "menu" && ($2 - x) ^ 2 <= 100 && ($3 - y) ^ 2 <= 100)')
[ -z "$others" ] || fail "the keys or the page's right-click opened something: $others"
! grep '^page' "$work/pages" || fail "the keys or the page's right-click opened a page"
[ "$(page_count)" -eq 1 ] || fail "the browser has $(page_count) pages after the keys and clicks"
echo "the keys opened no window and no target; only the text field has a menu ($out/e2e-text-field-menu.png)"

close_window_expecting_exit_zero
