#!/usr/bin/env bash
# Runs one libFuzzer target for a while, starting from its committed corpus, and prints the
# executions run and the coverage reached. New inputs go to a scratch folder, so the committed
# corpus stays as it is (copy the interesting ones over by hand); a crash leaves its input in
# the current folder as crash-<hash>.
#
# With a seed every run tries the same inputs in the same order, a faster machine only getting
# further (the test command gives one, so that it does not fail one day and pass the next);
# without one each run explores afresh.
#
#   run_fuzzer.sh <fuzz target> <corpus folder> <seconds> [seed]
set -euo pipefail
target=$1
corpus=$2
seconds=$3
seed=${4:-0}
work=$(mktemp -d /tmp/tolvany-fuzz-XXXXXX)
trap 'rm -rf "$work"' EXIT

status=0
"$target" -seed="$seed" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len=8192 \
  -print_final_stats=1 "$work" "$corpus" 2>"$work.log" || status=$?
# The fuzzer's closing lines: coverage (cov: edges, ft: features) and the execution count.
grep -E '^(#[0-9]+[[:space:]]+DONE|stat::(number_of_executed_units|peak_rss_mb|new_units_added))' \
  "$work.log" || true
if [ "$status" -ne 0 ]; then
  tail -n 60 "$work.log" >&2
fi
rm -f "$work.log"
exit "$status"
