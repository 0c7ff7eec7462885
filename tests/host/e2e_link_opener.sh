#!/usr/bin/env bash
# End-to-end: a "_blank" link clicked in the real app window under Xvfb reaches the system's
# opener, as one argument, and the page stays where it is.
#
# The product's page renders no links, so the test puts one in: the browser it is given is the
# system's Chromium with a debugging port besides the product's own pipe (the test's wrapper,
# through TOLVANY_BROWSER), and a small script covers the page with a "_blank" link through that
# port. The click itself is a real X click. The opener is a recorder first on PATH, standing in
# for xdg-open.
#
#   e2e_link_opener.sh <tolvany executable>
set -euo pipefail
exe=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/support/x_session.sh"
prepare_normal_user "$exe"
opened="$user_home/opened"

make_chromium_with_port
# The recorder writes how many arguments it got, then each on a line of its own, into the
# user's home (it runs as the user, as the program does).
cat >"$work/bin/xdg-open" <<RECORDER
#!/bin/sh
{ echo "\$#"; printf '%s\n' "\$@"; } >>"$opened"
RECORDER
chmod 755 "$work/bin/xdg-open"

start_xvfb
start_app_with_port PATH="$work/bin:$PATH"

address='https://example.com/from-the-app?x=1#top'
node "$here/page_link.mjs" "$port" cover "$address" || fail "could not put the link on the page"

# A real click in the middle of the window, which the link covers.
read -r width height < <(window_size)
xdotool mousemove --window "$window" $((width / 2)) $((height / 2)) click 1
wait_for 20 test -s "$opened" || fail "the opener was not started"
wait_for 5 bash -c "[ \$(wc -l <'$opened') -ge 2 ]" || fail "the opener's record is incomplete"
[ "$(cat "$opened")" = "$(printf '1\n%s' "$address")" ] ||
  fail "the opener got $(cat "$opened"), not the one argument $address"
echo "the opener got the link's address as its one argument"

node "$here/page_link.mjs" "$port" location "http://tolvany.localhost/" ||
  fail "the page did not stay where it was"
echo "the page stayed where it was"

close_window_expecting_exit_zero
[ "$(wc -l <"$opened")" -eq 2 ] || fail "the opener ran more than once: $(cat "$opened")"
