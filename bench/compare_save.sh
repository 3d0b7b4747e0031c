#!/usr/bin/env bash
# Compares two builds of files_bench turn about, so that both meet the same disk and the same
# load: BEFORE (a build of the code before a change) and AFTER, ROUNDS rounds of REPS
# repetitions each, then the median of every round's median per program and benchmark.
#   bench/compare_save.sh BEFORE AFTER [ROUNDS] [REPS]
set -eu
before=$1 after=$2 rounds=${3:-5} reps=${4:-15}
results=$(mktemp)
trap 'rm -f "$results"' EXIT
for round in $(seq "$rounds"); do
  for which in before after; do
    program=$before
    [ "$which" = after ] && program=$after
    "$program" --benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true \
        --benchmark_filter=BM_ 2>/dev/null |
      awk -v which="$which" '$1 ~ /_median$/ { sub(/\/real_time_median$/, "", $1); print which, $1, $2 }' >>"$results"
  done
done
# One line per program and benchmark: the median of the rounds' medians, in microseconds.
sort -k1,1 -k2,2 -k3,3n "$results" |
  awk '{ key = $1 " " $2; v[key, ++n[key]] = $3 }
       END { for (k in n) { m = n[k]; mid = (m % 2) ? v[k, (m + 1) / 2] : (v[k, m / 2] + v[k, m / 2 + 1]) / 2;
                            printf "%-6s %-20s %8.0f us (median of %d rounds)\n", substr(k, 1, index(k, " ") - 1),
                                   substr(k, index(k, " ") + 1), mid, m } }' | sort
