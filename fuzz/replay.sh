#!/usr/bin/env bash
# replay.sh TARGET CORPUS WORK RUNS: replays every input of CORPUS through the
# libFuzzer TARGET, then runs RUNS further inputs mutated from seed 1, so that
# the run is the same each time. New inputs go to WORK (emptied first), never
# into the committed corpus; a crash is written to WORK as crash-<hash>.
set -euo pipefail
target="$1" corpus="$2" work="$3" runs="$4"
here="$(cd "$(dirname "$0")" && pwd)"
export LSAN_OPTIONS="suppressions=$here/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
rm -rf "$work"
mkdir -p "$work/new"
exec "$target" -seed=1 -runs="$runs" -max_len=4096 -timeout=30 -rss_limit_mb=4096 -print_final_stats=1 \
  -artifact_prefix="$work/" "$work/new" "$corpus"
