#!/usr/bin/env bash
# Prints the benchmark tables of the README, in Markdown:
#
#   1. every bench case: time per input byte of the library, the plain
#      model, the limit (one fwrite of the precomputed bytes) and the
#      copied baseline (the same bytes in 4096-byte fwrites), the ratios,
#      and instructions per input byte counted by callgrind;
#   2. whole processes on one 16 MiB file, side by side in one hyperfine
#      run: xxd, bench/dump_file.c and the scribyte tool when it is built;
#   3. their peak memory (GNU time's maximum resident set size).
#
# Usage: bench/report.sh [BUILD_DIR]      (default build/bench)
#
# Standard output goes to /dev/null in every measurement. Times drift with
# the machine's load; instruction counts do not. Installs hyperfine, GNU
# time and valgrind with apt-get when one is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/bench}
reps=${SCRIBYTE_BENCH_REPETITIONS:-5}

need=()
command -v hyperfine >/dev/null || need+=(hyperfine)
[ -x /usr/bin/time ] || need+=(time)
command -v valgrind >/dev/null || need+=(valgrind)
if [ ${#need[@]} -gt 0 ]; then
  echo "installing: ${need[*]}" >&2
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq >&2
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq \
    --no-install-recommends "${need[@]}" >&2
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

echo "building in $build" >&2
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DSCRIBYTE_BUILD_BENCH=ON \
  >"$tmp/configure.log" 2>&1 || { cat "$tmp/configure.log" >&2; exit 1; }
targets=(scribyte_bench scribyte_dump_file)
tool=""
# The command-line tool, when this tree has it, is measured beside them.
known=$(cmake --build "$build" --target help 2>/dev/null || true)
if grep -qE '(^|[ :])scribyte_tool([: ]|$)' <<<"$known"; then
  targets+=(scribyte_tool)
fi
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}" >&2
bench=$build/bench/scribyte_bench
dumper=$build/bench/scribyte_dump_file
[ -x "$build/tools/scribyte" ] && tool=$build/tools/scribyte

"$bench" --check >&2

echo "timing (Google Benchmark, median of $reps)" >&2
"$bench" --benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true \
  --benchmark_format=csv >"$tmp/times.csv" 2>"$tmp/times.log" ||
  { cat "$tmp/times.log" >&2; exit 1; }

echo "counting instructions (valgrind --tool=callgrind)" >&2
valgrind --tool=callgrind --callgrind-out-file="$tmp/cg.out" "$bench" --instructions \
  >/dev/null 2>"$tmp/callgrind.log" || { cat "$tmp/callgrind.log" >&2; exit 1; }
for f in "$tmp"/cg.out.*; do
  name=$(sed -n 's/^desc: Trigger: Client Request: //p' "$f")
  count=$(sed -n 's/^summary: //p' "$f")
  [ -n "$name" ] && echo "$name $count"
done >"$tmp/instructions.txt"

# Input bytes per case, from the check's report.
"$bench" --check | sed -n 's/^ok   \([a-z0-9]*\): \([0-9]*\) input bytes.*/\1 \2/p' >"$tmp/sizes.txt"

echo
echo "Per input byte; ratios of times (plain / library: how many times faster"
echo "the library is; library / limit and library / copied: how many times slower)."
echo
awk '
  FILENAME == ARGV[1] { size[$1] = $2; order[++n] = $1; next }
  FILENAME == ARGV[2] { split($1, k, "/"); ir[k[1], k[2]] = $2; next }
  /_median"/ {
    split($0, f, ","); name = f[1]; gsub(/"/, "", name); sub(/_median$/, "", name)
    split(name, k, "/")
    t = f[3]; unit = f[5]
    if (unit == "us") t *= 1e3; else if (unit == "ms") t *= 1e6; else if (unit == "s") t *= 1e9
    ns[k[1], k[2]] = t
  }
  END {
    print "| case | library ns/B | plain ns/B | limit ns/B | copied ns/B | plain / library | library / limit | library / copied | instr/B library | instr/B plain | instr/B limit | instr/B copied |"
    print "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
    for (i = 1; i <= n; ++i) {
      c = order[i]; s = size[c]
      printf "| %s | %.2f | %.1f | %.3f | %.2f | %.1f | %.0f | %.1f | %.1f | %.0f | %.2f | %.2f |\n", \
        c, ns[c, "library"] / s, ns[c, "plain"] / s, ns[c, "limit"] / s, ns[c, "copied"] / s, \
        ns[c, "plain"] / ns[c, "library"], ns[c, "library"] / ns[c, "limit"], \
        ns[c, "library"] / ns[c, "copied"], \
        ir[c, "library"] / s, ir[c, "plain"] / s, ir[c, "limit"] / s, ir[c, "copied"] / s
    }
  }' "$tmp/sizes.txt" "$tmp/instructions.txt" "$tmp/times.csv"

# Whole processes on one 16 MiB file of random bytes (what they are does
# not change the work: every byte is a table look-up for all three).
file=$tmp/input.bin
head -c $((16 * 1024 * 1024)) /dev/urandom >"$file"

commands=("xxd $file" "$dumper $file")
[ -n "$tool" ] && commands+=("$tool $file")
echo "whole processes (hyperfine)" >&2
hyperfine -N --warmup 3 --runs 20 --style none --export-markdown "$tmp/whole.md" \
  "${commands[@]}" >"$tmp/hyperfine.log" 2>&1 || { cat "$tmp/hyperfine.log" >&2; exit 1; }
echo
echo "Whole processes, one 16 MiB file, 16 bytes a row, standard output to /dev/null:"
echo
sed -e "s|$tmp/input.bin|FILE|g" -e "s|$build/||g" "$tmp/whole.md"

echo
echo "Peak memory (maximum resident set size; the file is 16384 KiB):"
echo
echo "| command | peak RSS KiB |"
echo "|:---|---:|"
for c in "${commands[@]}"; do
  # shellcheck disable=SC2086
  rss=$(/usr/bin/time -f %M $c 2>&1 >/dev/null | tail -1)
  echo "| \`${c//$tmp\/input.bin/FILE}\` | $rss |" | sed "s|$build/||g"
done
