#!/usr/bin/env bash
# End-to-end: no request for the page origin reaches a server. The origin's host resolves to the
# loopback addresses, so a server there would be asked, and could answer, for the program's own
# origin (and with it its local storage). A server listens on port 80 of both loopback addresses
# while the real executable starts under Xvfb (its window's first load goes out before the host
# can intercept anything) and while a page of the origin is opened outside the window (which the
# host closes); it must receive no request. (A bare connection that brings nothing, which the
# browser may open ahead of a load it then intercepts, is only counted.)
#
# Listening on port 80 needs root (or the right to bind low ports): without it the test is
# skipped (exit code 77). Only the listener is root's; the program runs as a normal user.
#
# The test's browser wrapper opens a debugging port besides the product's pipe, through which the
# test opens the other page (the product never opens one).
#
#   e2e_page_origin.sh <tolvany executable>
set -euo pipefail
exe=$1
source "$(dirname "$0")/support/x_session.sh"

# Each request (the first bytes a connection brings) goes to $work/requests, one line each; a bare
# connection that brings nothing (the browser may open one ahead of a load that it then
# intercepts) only to $work/connections. "listening" goes to $work/listening once bound.
node -e '
  const net = require("node:net");
  const fs = require("node:fs");
  const [requests, connections, listening] = process.argv.slice(1);
  const bind = (host) => new Promise((resolve) => {
    const server = net.createServer((socket) => {
      fs.appendFileSync(connections, `${host}\n`);
      socket.once("data", (bytes) =>
        fs.appendFileSync(requests, `${JSON.stringify(String(bytes).split("\r\n")[0])}\n`));
      socket.on("error", () => {});
    });
    server.once("error", (error) => resolve(error));
    server.listen(80, host, () => resolve(null));
  });
  (async () => {
    const v4 = await bind("127.0.0.1");
    if (v4) { console.error(`cannot listen on port 80: ${v4.code}`); process.exit(77); }
    await bind("::1"); // a machine without IPv6 loopback has only the first
    fs.writeFileSync(listening, "yes");
  })();
' "$work/requests" "$work/connections" "$work/listening" 2>"$work/listener.err" &
listener_pid=$!
trap 'kill "$listener_pid" 2>/dev/null || true; cleanup' EXIT
listener_ready() { [ -s "$work/listening" ] || ! kill -0 "$listener_pid" 2>/dev/null; }
wait_for 10 listener_ready || fail "the listener did not start"
if ! [ -s "$work/listening" ]; then
  echo "skipped: $(cat "$work/listener.err")"
  exit 77
fi
touch "$work/requests" "$work/connections"

start_xvfb
prepare_normal_user "$exe"
start_app_with_port
app_loaded() { curl -sf "http://127.0.0.1:$port/json/list" | grep -q '"url": "http://tolvany.localhost/"'; }
wait_for 30 app_loaded || fail "the app page did not load"

curl -sf -X PUT "http://127.0.0.1:$port/json/new?http://tolvany.localhost/elsewhere" >/dev/null ||
  fail "the test could not open another page"
one_page() { [ "$(page_count)" -eq 1 ]; }
wait_for 10 one_page || fail "the other page stayed open"

[ ! -s "$work/requests" ] ||
  fail "requests for the page origin reached the server: $(tr '\n' ' ' <"$work/requests")"
echo "no request for the page origin reached the server on port 80" \
  "($(wc -l <"$work/connections") connections opened ahead and left unused)"

close_window_expecting_exit_zero
