#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Whole shell commands, timed in interleaved rounds: each command once a
# round, so that a change in the machine's load falls on all of them;
# prints each command's median wall time in seconds.
#
#   bench/interleave.sh ROUNDS COMMAND...
#
# Each COMMAND runs with sh -c (pipes and redirections allowed); its
# output goes to /dev/null unless it redirects it.
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: $0 ROUNDS COMMAND..." >&2
  exit 2
fi
rounds=$1
shift
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for ((r = 0; r < rounds; r++)); do
  for ((i = 1; i <= $#; i++)); do
    start=$(date +%s%N)
    sh -c "${!i}" >/dev/null 2>&1 || true
    echo $(($(date +%s%N) - start)) >>"$tmp/$i"
  done
done
for ((i = 1; i <= $#; i++)); do
  median=$(sort -n "$tmp/$i" | awk '{ v[NR] = $1 } END { printf "%.3f", v[int((NR + 1) / 2)] / 1e9 }')
  printf '%s  %s\n' "$median" "${!i}"
done
