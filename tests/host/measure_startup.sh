#!/usr/bin/env bash
# Prints figures, tests nothing: how long the program takes from its start to the page's first
# paint, beside how long the same browser takes to show a static page in an app window that is
# started directly (the floor), and the host process's resident memory while it runs.
#
#   tests/host/measure_startup.sh <tolvany executable> [runs, default 5]
#
# Both are timed the same way under a private Xvfb: from the start of the process until a
# screenshot of its window shows text on the page (dark and light pixels below the browser's own
# bar). A screenshot takes some 30-50 ms, which bounds the resolution. Each profile is warmed by
# one run first, so that creating it is not counted.
set -euo pipefail
exe=$(realpath "$1")
runs=${2:-5}
browser=${TOLVANY_BROWSER:-$(command -v chromium || command -v chromium-browser || true)}
[ -n "$browser" ] || { echo "no Chromium found" >&2; exit 1; }
work=$(mktemp -d /tmp/tolvany-measure-XXXXXX)
xvfb_pid=
trap '[ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null; rm -rf "$work"' EXIT

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 200); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n1 "$work/display")"

top=0
sandbox=()
if [ "$(id -u)" -eq 0 ]; then top=60; sandbox=(--no-sandbox); fi

# The floor's page looks like the program's first screen: dark, with one line of text.
cat >"$work/floor.html" <<'EOF'
<!doctype html><title>Tolvany</title>
<body style="margin:8px;background:#111;color:#fff;font:16px sans-serif">Loading...</body>
EOF

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# Waits (at most 60 s) for the window titled Tolvany to show text; prints the milliseconds
# since $1.
time_to_paint() {
  local start=$1 window=
  for _ in $(seq 3000); do
    window=$(xdotool search --name '^Tolvany$' 2>/dev/null | head -n1) || true
    if [ -n "$window" ] && import -window "$window" "$work/shot.png" 2>/dev/null &&
      awk 'BEGIN { exit !(ARGV[1] > 0.5) }' "$(convert "$work/shot.png" -crop "+0+$top" \
        +repage -colorspace Gray -format '%[fx:maxima-minima]' info: 2>/dev/null || echo 0)"; then
      echo $(($(now_ms) - start))
      return 0
    fi
  done
  echo "the window showed no text within 60 s" >&2
  return 1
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

run_program() {  # prints: milliseconds host_rss_kib browser_pss_kib
  local start pid ms rss pss child
  start=$(now_ms)
  XDG_DATA_HOME="$work/data" "$exe" >/dev/null 2>&1 &
  pid=$!
  ms=$(time_to_paint "$start")
  rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status")
  child=$(pgrep -P "$pid" | head -n1)
  pss=$(tree_pss_kib "$child")
  close_window "$pid"
  echo "$ms $rss $pss"
}

run_floor() {  # prints: milliseconds browser_pss_kib
  local start pid ms pss
  start=$(now_ms)
  "$browser" "${sandbox[@]}" --user-data-dir="$work/floor-profile" --no-first-run \
    --no-default-browser-check --window-size=480,820 --app="file://$work/floor.html" \
    >/dev/null 2>&1 &
  pid=$!
  ms=$(time_to_paint "$start")
  pss=$(tree_pss_kib "$pid")
  close_window "$pid"
  echo "$ms $pss"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

run_program >/dev/null
run_floor >/dev/null
: >"$work/program"
: >"$work/floor"
for i in $(seq "$runs"); do
  run_program >>"$work/program"
  run_floor >>"$work/floor"
done

program_ms=$(cut -d' ' -f1 "$work/program" | median)
floor_ms=$(cut -d' ' -f1 "$work/floor" | median)
host_rss=$(cut -d' ' -f2 "$work/program" | median)
program_pss=$(cut -d' ' -f3 "$work/program" | median)
floor_pss=$(cut -d' ' -f2 "$work/floor" | median)
echo "runs: $runs (medians); browser: $browser"
echo "start to first paint, tolvany:      ${program_ms} ms   ($(cut -d' ' -f1 "$work/program" | tr '\n' ' '))"
echo "start to first paint, app window:   ${floor_ms} ms   ($(cut -d' ' -f1 "$work/floor" | tr '\n' ' '))"
awk -v p="$program_ms" -v f="$floor_ms" 'BEGIN { printf "ratio tolvany / floor:              %.2f\n", p / f }'
echo "host process resident memory:       ${host_rss} KiB"
echo "browser processes (PSS), tolvany:   ${program_pss} KiB; floor: ${floor_pss} KiB"
