#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Sets two builds of the benchmark side by side in one run: before and
# after a change to the renderer.
#
#   bench/compare.sh BEFORE_BENCH AFTER_BENCH [REGEX] [REPETITIONS]
#
# Each repetition runs the cases that match REGEX (default: row16, change4,
# change1 and classes, the library alone) once with each binary, one after
# the other on the same core, so that a change in the machine's load falls
# on both; the table gives each case's median time per run of the case and
# the change from before to after. Instruction counts, which load does not
# move, come from `scribyte_bench --instructions` under callgrind
# (bench/report.sh).
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: $0 BEFORE_BENCH AFTER_BENCH [REGEX] [REPETITIONS]" >&2
  exit 2
fi
before=$1 after=$2
filter=${3:-'^(row16|change4|change1|classes)/library$'}
reps=${4:-10}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# One core for both, when the machine lets us pin.
pin=()
if command -v taskset >/dev/null && taskset -c 0 true 2>/dev/null; then
  pin=(taskset -c "$(( $(nproc) - 1 ))")
fi

for _ in $(seq "$reps"); do
  for side in before after; do
    "${pin[@]}" "${!side}" --benchmark_filter="$filter" --benchmark_min_time=0.3 \
        --benchmark_format=csv 2>/dev/null |
      awk -F, '/^"/ { gsub(/"/, "", $1); print $1, $3 }' >>"$tmp/$side"
  done
done

# The median of each case's repetitions (the lower middle one for an even
# count).
for side in before after; do
  sort -k1,1 -k2,2g "$tmp/$side" |
    awk '{ v[$1] = v[$1] " " $2 }
         END { for (k in v) { n = split(v[k], x, " "); print k, x[int((n + 1) / 2)] } }' |
    sort >"$tmp/$side.median"
done
printf '| case | before (ns) | after (ns) | change |\n|---|---:|---:|---:|\n'
join "$tmp/before.median" "$tmp/after.median" |
  awk '{ printf "| %s | %.0f | %.0f | %+.2f %% |\n", $1, $2, $3, ($3 - $2) * 100 / $2 }'
