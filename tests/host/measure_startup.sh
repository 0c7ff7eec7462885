#!/usr/bin/env bash
# Prints figures, tests nothing: how long the program takes from its start to the page's first
# paint, beside two floors, and the host process's resident memory while it runs. Both floors are
# the same browser showing a static page in an app window that is started directly on it:
# - a trivial page that looks like the program's first screen (dark, one line of text): what
#   showing any page costs;
# - the program's own built page (index.html and its assets, the same files the program carries)
#   served by a small static server on loopback: what this page costs without the program, so
#   that the program's own overhead shows apart from the page's.
#
#   tests/host/measure_startup.sh <tolvany executable> <first_paint helper> <built page folder>
#                                 [runs, default 9]
#   cmake --build build --target measure_startup     (the same, with the built pieces)
#
# All are timed the same way under a private Xvfb: from the start of the process until the
# window shows text on the page (dark and light pixels below the browser's own bar), as the
# first_paint helper sees it looking every 2 ms. Each profile is warmed by one run first, so that
# creating it is not counted; then the three take turns, so that a change of the machine's load
# falls on all.
set -euo pipefail
exe=$(realpath "$1")
paint=$(realpath "$2")
page=$(realpath "$3")
runs=${4:-9}
browser=${TOLVANY_BROWSER:-$(command -v chromium || command -v chromium-browser || true)}
[ -n "$browser" ] || { echo "no Chromium found" >&2; exit 1; }
work=$(mktemp -d /tmp/tolvany-measure-XXXXXX)
xvfb_pid=
server_pid=
trap '[ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
      [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; rm -rf "$work"' EXIT

# -noreset: as on a desktop, the server does not reset (some 30 ms) whenever its last client
# leaves, which would fall on whichever start happens to connect next.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 200); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n1 "$work/display")"

# Run as root, the browser shows a bar about --no-sandbox above the page: it is not the page.
top=0
sandbox=()
if [ "$(id -u)" -eq 0 ]; then top=60; sandbox=(--no-sandbox); fi

# The floor's page looks like the program's first screen: dark, with one line of text.
cat >"$work/floor.html" <<'HTML'
<!doctype html><title>Tolvany</title>
<body style="margin:8px;background:#111;color:#fff;font:16px sans-serif">Loading...</body>
HTML

# The built page on loopback, for the second floor.
node "$(dirname "$0")/serve_static.mjs" "$page" >"$work/port" &
server_pid=$!
for _ in $(seq 200); do [ -s "$work/port" ] && break; sleep 0.05; done
[ -s "$work/port" ] || { echo "the static server did not start" >&2; exit 1; }
page_address="http://127.0.0.1:$(head -n1 "$work/port")/"

started_ms() { echo $((${EPOCHREALTIME/./} / 1000)); }

# Waits (at most 60 s) for the window titled Tolvany to show text; prints the milliseconds
# since $1.
time_to_paint() {
  local painted
  painted=$("$paint" Tolvany "$top" 60000) || return 1
  echo $((painted - $1))
}

# Closes the window titled Tolvany with Ctrl+W and waits (at most 30 s) for `pid` to end.
close_window() {
  local pid=$1 window
  window=$(xdotool search --name '^Tolvany$' | head -n1)
  xdotool windowfocus --sync "$window"
  xdotool key ctrl+w
  for _ in $(seq 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  wait "$pid" 2>/dev/null || true
}

# Proportional set size of a process and all its descendants, in KiB.
tree_pss_kib() {
  local total=0 pid
  for pid in $1 $(pgrep -d ' ' -P "$1" 2>/dev/null || true); do
    if [ "$pid" != "$1" ]; then
      total=$((total + $(tree_pss_kib "$pid")))
      continue
    fi
    total=$((total + $(awk '/^Pss:/ {print $2}' "/proc/$pid/smaps_rollup" 2>/dev/null || echo 0)))
  done
  echo "$total"
}

run_program() {  # prints: milliseconds host_rss_kib host_hwm_kib browser_pss_kib
  local start pid ms rss hwm pss child
  start=$(started_ms)
  XDG_DATA_HOME="$work/data" "$exe" >/dev/null 2>&1 &
  pid=$!
  ms=$(time_to_paint "$start")
  read -r rss hwm < <(awk '/^VmRSS:/ {r=$2} /^VmHWM:/ {h=$2} END {print r, h}' "/proc/$pid/status")
  child=$(pgrep -P "$pid" | head -n1)
  pss=$(tree_pss_kib "$child")
  close_window "$pid"
  echo "$ms $rss $hwm $pss"
}

run_floor() {  # <profile name> <address>; prints: milliseconds browser_pss_kib
  local start pid ms pss
  start=$(started_ms)
  "$browser" "${sandbox[@]}" --user-data-dir="$work/$1-profile" --no-first-run \
    --no-default-browser-check --window-size=480,820 --app="$2" \
    >/dev/null 2>&1 &
  pid=$!
  ms=$(time_to_paint "$start")
  pss=$(tree_pss_kib "$pid")
  close_window "$pid"
  echo "$ms $pss"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
column() { cut -d' ' -f"$2" "$work/$1"; }

trivial="file://$work/floor.html"
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
run_program >/dev/null
run_floor trivial "$trivial" >/dev/null
run_floor same "$page_address" >/dev/null
: >"$work/program"
: >"$work/trivial"
: >"$work/same"
for _ in $(seq "$runs"); do
  run_program >>"$work/program"
  run_floor trivial "$trivial" >>"$work/trivial"
  run_floor same "$page_address" >>"$work/same"
done

program_ms=$(column program 1 | median)
trivial_ms=$(column trivial 1 | median)
same_ms=$(column same 1 | median)
echo "runs: $runs (medians); browser: $browser"
echo "load average: $load_before before, $(cut -d' ' -f1-3 /proc/loadavg) after"
echo "start to first paint, tolvany:                  ${program_ms} ms   ($(column program 1 | tr '\n' ' '))"
echo "start to first paint, app window, trivial page: ${trivial_ms} ms   ($(column trivial 1 | tr '\n' ' '))"
echo "start to first paint, app window, same page:    ${same_ms} ms   ($(column same 1 | tr '\n' ' '))"
awk -v p="$program_ms" -v t="$trivial_ms" -v s="$same_ms" 'BEGIN {
  printf "ratio tolvany / trivial page: %.2f    ratio tolvany / same page: %.2f\n", p / t, p / s }'
echo "host process resident memory:                   VmRSS $(column program 2 | median) KiB, VmHWM $(column program 3 | median) KiB"
echo "browser processes (PSS), tolvany: $(column program 4 | median) KiB; trivial page: $(column trivial 2 | median) KiB; same page: $(column same 2 | median) KiB"
