# Shared by the end-to-end scripts that run the real executable under Xvfb. Source it after
# `set -euo pipefail`; it makes the scratch folder $work, removed on exit together with the
# program ($app_pid) and Xvfb.

work=$(mktemp -d /tmp/tolvany-e2e-XXXXXX)
xvfb_pid=
app_pid=

cleanup() {
  # A browser whose program was ended still writes to its profile for a moment, and would make
  # the folder again once removed: the program's browser is waited for first.
  local browser=
  if [ -n "$app_pid" ]; then
    browser=$(pgrep -P "$app_pid" | tr '\n' ' ') || true
    kill "$app_pid" 2>/dev/null || true
  fi
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  [ -z "$browser" ] || wait_for 10 bash -c "! kill -0 $browser 2>/dev/null" || true
  for _ in $(seq 50); do
    rm -rf "$work" 2>/dev/null && break
    sleep 0.1
  done
}
trap cleanup EXIT
# A command that ends the script through `set -e` names itself, in functions and subshells too.
set -E
trap 'echo "FAIL: \"$BASH_COMMAND\" ended with code $? (line $LINENO)" >&2' ERR

fail() {
  echo "FAIL: $*" >&2
  [ -f "$work/app.err" ] && { echo "--- the program's error stream:" >&2; tail -20 "$work/app.err" >&2; }
  # The profile is in the home of prepare_normal_user's user.
  local log="${user_home-}/data/com.tolvany.app/browser.log"
  if [ -n "${user_home-}" ] && [ -f "$log" ]; then
    echo "--- the browser's log:" >&2
    grep -v dbus "$log" | tail -20 >&2
  fi
  exit 1
}

# Waits up to $1 seconds for the command after it to succeed, looking every 0.1 s.
wait_for() {
  local seconds=$1
  shift
  local tries=$((seconds * 10))
  while ! "$@"; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || return 1
    sleep 0.1
  done
}

# Starts Xvfb and points DISPLAY at it. Xvfb picks a free display itself and writes its number
# once it accepts clients. -noreset: as a desktop's server, it does not reset whenever its last
# client leaves (a reset would refuse the next client for a moment).
start_xvfb() {
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" \
    2>"$work/xvfb.err" &
  xvfb_pid=$!
  wait_for 20 test -s "$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.err")"
  export DISPLAY=":$(head -n1 "$work/display")"
}

# Writes $work/bin/chromium-with-port: the system's Chromium with a debugging port besides the
# product's own pipe, for tests that look at the page through it (given as TOLVANY_BROWSER; the
# product never opens one). The folder and the wrapper are open to the normal user, who runs them.
make_chromium_with_port() {
  local chromium
  chromium=$(command -v chromium || command -v chromium-browser) || fail "no Chromium installed"
  mkdir -p "$work/bin"
  chmod 755 "$work/bin"
  cat >"$work/bin/chromium-with-port" <<WRAPPER
#!/bin/sh
exec "$chromium" --remote-debugging-port=0 "\$@"
WRAPPER
  chmod 755 "$work/bin/chromium-with-port"
}

# Sets $port to the debugging port that the browser of chromium-with-port opened, once it has
# (the profile is in the normal user's XDG_DATA_HOME).
find_debugging_port() {
  local port_file="$user_home/data/com.tolvany.app/DevToolsActivePort"
  wait_for 30 test -s "$port_file" || fail "the test's debugging port did not open"
  port=$(head -n1 "$port_file")
}

# Starts the program of prepare_normal_user as the normal user, on the display of start_xvfb with
# the browser of chromium-with-port (made here if it is not yet), and sets $window and $port once
# its window shows and its debugging port is open. Its arguments (NAME=value) go to the program's
# environment.
start_app_with_port() {
  [ -x "$work/bin/chromium-with-port" ] || make_chromium_with_port
  "${as_user[@]}" "$@" TOLVANY_BROWSER="$work/bin/chromium-with-port" \
    "$user_exe" >"$work/app.out" 2>"$work/app.err" &
  app_pid=$!
  wait_for 30 find_window || fail "no window titled Tolvany appeared"
  find_debugging_port
}

# How many pages the browser of start_app_with_port has open.
page_count() { curl -sf "http://127.0.0.1:$port/json/list" | grep -c '"type": "page"'; }

# Sets $window to the program's window once it is shown.
find_window() { window=$(xdotool search --name '^Tolvany$' 2>/dev/null | head -n1) && [ -n "$window" ]; }

# The width and height of $window, on one line.
window_size() { xwininfo -id "$window" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w, h}'; }

# Closes $window as Ctrl+W does for the focused window; the process must then end with code 0.
close_window_expecting_exit_zero() {
  xdotool windowfocus --sync "$window"
  xdotool key ctrl+w
  wait_for 20 bash -c "! kill -0 $app_pid 2>/dev/null" ||
    fail "the process did not end after the window closed"
  local status=0
  wait "$app_pid" || status=$?
  app_pid=
  [ "$status" -eq 0 ] || fail "the process ended with code $status"
  echo "closing the window ended the process with code 0"
}

# Sets $as_user to the command prefix that runs a program as a normal user would (the browser
# differs for root: it runs without its sandbox and says so in a bar above the page), in
# $user_home, a home folder that user owns. Run by root, the program runs as "nobody"; run by
# anybody else, as themselves. The program to run is copied there first (as $user_exe): the
# build folder need not be open to that user. Its profile is then under $user_home/data, and what
# it writes goes there too: that user can pass through $work but not create files in it.
prepare_normal_user() {
  local exe=$1
  user_home="$work/home"
  mkdir -p "$user_home"
  user_exe="$user_home/$(basename "$exe")"
  cp "$exe" "$user_exe"
  chmod 755 "$user_exe"
  as_user=(env)
  if [ "$(id -u)" -eq 0 ]; then
    chmod 711 "$work"
    chown nobody:nogroup "$user_home"
    as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups env)
  fi
  as_user+=(-C "$user_home" HOME="$user_home" XDG_DATA_HOME="$user_home/data")
}
