#!/usr/bin/env bash
# End-to-end: in the real app window under Xvfb, developer tools and page source cannot be
# opened, and the context menu is a web view's. F12, Ctrl+Shift+I, Ctrl+Shift+J, Ctrl+Shift+C
# and Ctrl+U open no window and no target; a right-click on the page shows no menu; one in a text
# field shows the browser's editing menu (looked at in the screenshot it leaves). Every top-level
# window and menu the X server creates meanwhile is recorded, so even one that the host closes at
# once counts.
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

make_chromium_with_port
start_xvfb

TOLVANY_BROWSER="$work/bin/chromium-with-port" XDG_DATA_HOME="$work/data" \
  "$exe" >"$work/app.out" 2>"$work/app.err" &
app_pid=$!
wait_for 30 find_window || fail "no window titled Tolvany appeared"
find_debugging_port
targets() { curl -sf "http://127.0.0.1:$port/json/list" | grep -c '"type": "page"'; }
read -r field_x field_y < <(node "$here/page_link.mjs" "$port" field) || fail "no text field"
[ "$(targets)" -eq 1 ] || fail "the browser has $(targets) pages before the test"

# Every window created on the screen from now on, with whether it is a menu (override-redirect).
xev -root -event substructure -event property >"$work/created" 2>&1 &
xev_pid=$!
listening() {
  xprop -root -f _TOLVANY_TEST 8s -set _TOLVANY_TEST x
  grep -q _TOLVANY_TEST "$work/created"
}
wait_for 10 listening || fail "xev did not start listening"
node "$here/page_link.mjs" "$port" count

xdotool mousemove --window "$window" 5 $((field_y + 120)) click 1
for key in F12 ctrl+shift+i ctrl+shift+j ctrl+shift+c ctrl+u; do xdotool key "$key"; done
xdotool click 3
node "$here/page_link.mjs" "$port" seen 6 || fail "the page did not see the keys and the click"
# The text field's menu comes after everything above: once it is there, whatever those opened
# has been created too. A menu opens where the pointer is.
xdotool mousemove --window "$window" "$field_x" "$field_y"
eval "$(xdotool getmouselocation --shell)" # X, Y: the pointer on the screen
xdotool click 1 click 3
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
at_field() { awk -v x="$X" -v y="$Y" '$1 == "menu" && ($2 - x) ^ 2 <= 100 && ($3 - y) ^ 2 <= 100'; }
field_menu_opened() { [ -n "$(created | at_field)" ]; }
wait_for 10 field_menu_opened || fail "the text field's menu did not open: $(created)"
kill "$xev_pid"
import -window root "$out/e2e-text-field-menu.png"
xdotool key Escape

others=$(created | awk -v x="$X" -v y="$Y" '!($1 == "menu" && ($2 - x) ^ 2 <= 100 && ($3 - y) ^ 2 <= 100)')
[ -z "$others" ] || fail "the keys or the page's right-click opened something: $others"
[ "$(targets)" -eq 1 ] || fail "the browser has $(targets) pages after the keys and clicks"
echo "the keys opened no window and no target; only the text field has a menu ($out/e2e-text-field-menu.png)"

close_window_expecting_exit_zero
