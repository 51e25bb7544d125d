#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Prints the benchmark tables of the README, in Markdown:
#
#   1. every bench case: output bytes per input byte; time per input byte of
#      the library (median and fastest of the repetitions), of the copied
#      baseline (the same bytes handed to the stream in the library's own
#      pieces) and of the plain model; the library against row16 (the cost
#      of a case per input byte set beside 16 bytes a row, no change, by the
#      median and by the fastest repetition), against
#      copied, and the plain model against the library; and instructions per
#      input byte counted by callgrind;
#   1b. the draw library's forms beside scribyte() and the copied
#      baselines, for the cases it draws: the moves, the lines in colour
#      and plain, the coloured lines copied; time and instructions per
#      input byte and per output byte;
#   2. the call with a run-time change list alone, nanoseconds per pair, by
#      a prepared argument block and by libffi;
#   3. whole processes on one 16 MiB file of random bytes, side by side in
#      one hyperfine run: xxd, bench/dump_file.c, and the scribyte tool with
#      and without --classes, plain and coloured, when it is built, with
#      its floors: `cat` of its --classes output, and the tool and `cat` on
#      256 MiB of zeros;
#   4. their peak memory (GNU time's maximum resident set size).
#
# Usage: bench/report.sh [BUILD_DIR]      (default build-bench)
#
# Standard output goes to /dev/null in every measurement, through a 64 KiB
# stream buffer. Times drift with the machine's load (on a shared machine
# the fastest repetition is the least disturbed one); instruction counts do
# not. SCRIBYTE_BENCH_REPETITIONS sets the repetitions (default 10),
# SCRIBYTE_BENCH_RUNS hyperfine's runs (default 20). Installs hyperfine,
# GNU time and valgrind with apt-get when one is missing (as root, or
# through sudo; otherwise it names them and stops). The benchmark counts
# instructions only when built with valgrind's callgrind.h: one built
# before valgrind was installed is rebuilt.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
reps=${SCRIBYTE_BENCH_REPETITIONS:-10}
runs=${SCRIBYTE_BENCH_RUNS:-20}

need=()
command -v hyperfine >/dev/null || need+=(hyperfine)
[ -x /usr/bin/time ] || need+=(time)
callgrind_h=/usr/include/valgrind/callgrind.h   # the benchmark's counting
{ command -v valgrind >/dev/null && [ -f "$callgrind_h" ]; } || need+=(valgrind)
[ ${#need[@]} -eq 0 ] || scripts/apt-install.sh "${need[@]}"
if [ ! -f "$callgrind_h" ] || ! command -v valgrind >/dev/null; then
  echo "bench/report.sh: cannot count instructions without valgrind and $callgrind_h (Debian: valgrind)" >&2
  exit 1
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

echo "building in $build" >&2
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DSCRIBYTE_BUILD_BENCH=ON \
  >"$tmp/configure.log" 2>&1 || { cat "$tmp/configure.log" >&2; exit 1; }
# The benchmark source includes valgrind/callgrind.h where the header is
# there; a header that appeared after the last build leaves no trace in
# the build's dependencies, so an object not recorded as built with it (by
# this script, after the check above) is built again.
object=$build/bench/CMakeFiles/scribyte_bench.dir/bench.cpp.o
stamp=$build/bench/built-with-callgrind
[ -f "$stamp" ] || rm -f "$object"
targets=(scribyte_bench scribyte_dump_file)
tool=""
# The command-line tool, when this tree has it, is measured beside them.
known=$(cmake --build "$build" --target help 2>/dev/null || true)
if ! grep -qE '(^|[ :])scribyte_bench([: ]|$)' <<<"$known"; then
  echo "bench/report.sh: the benchmark is not configured in $build:" \
       "$(grep -h 'scribyte: skipped' "$tmp/configure.log" || echo 'see its CMake log')" >&2
  exit 1
fi
if grep -qE '(^|[ :])scribyte_tool([: ]|$)' <<<"$known"; then
  targets+=(scribyte_tool)
fi
cmake --build "$build" -j "${SCRIBYTE_JOBS:-$(nproc)}" --target "${targets[@]}" >&2
touch "$stamp"
bench=$build/bench/scribyte_bench
dumper=$build/bench/scribyte_dump_file
[ -x "$build/tools/scribyte" ] && tool=$build/tools/scribyte

# Checks every case, and gives input bytes, output bytes and pieces.
"$bench" --check >"$tmp/check.txt"
cat "$tmp/check.txt" >&2
sed -n 's/^ok   \([a-z0-9]*\): \([0-9]*\) input bytes, \([0-9]*\) output bytes.*/\1 \2 \3/p' \
  "$tmp/check.txt" >"$tmp/sizes.txt"

echo "timing (Google Benchmark, $reps repetitions, interleaved)" >&2
"$bench" --benchmark_repetitions="$reps" --benchmark_enable_random_interleaving=true \
  --benchmark_min_time=0.2 --benchmark_report_aggregates_only=true \
  --benchmark_format=csv >"$tmp/times.csv" 2>"$tmp/times.log" ||
  { cat "$tmp/times.log" >&2; exit 1; }

echo "counting instructions (valgrind --tool=callgrind)" >&2
valgrind --tool=callgrind --callgrind-out-file="$tmp/cg.out" "$bench" --instructions \
  >/dev/null 2>"$tmp/callgrind.log" || {
    if grep -q 'built without valgrind/callgrind.h' "$tmp/callgrind.log"; then
      echo "bench/report.sh: $bench was built without valgrind/callgrind.h; remove $object and run again" >&2
    else
      cat "$tmp/callgrind.log" >&2
    fi
    exit 1
  }
for f in "$tmp"/cg.out.*; do
  name=$(sed -n 's/^desc: Trigger: Client Request: //p' "$f")
  count=$(sed -n 's/^totals: //p' "$f")
  [ -n "$name" ] && echo "$name $count"
done >"$tmp/instructions.txt"

echo
echo "Per input byte, standard output to /dev/null through a 64 KiB buffer."
echo "Times are the median and the fastest of $reps interleaved repetitions;"
echo "\"× row16\" is the library's cost per input byte against 16 bytes a row"
echo "with no change (median time; fastest time, the least disturbed on a"
echo "shared machine; callgrind instructions)."
echo
awk '
  FILENAME == ARGV[1] { size[$1] = $2; out[$1] = $3; order[++n] = $1; next }
  FILENAME == ARGV[2] { split($1, k, "/"); ir[k[1], k[2]] = $2; next }
  /_(median|min)"/ {
    split($0, f, ","); name = f[1]; gsub(/"/, "", name)
    stat = name; sub(/.*_/, "", stat); sub(/_(median|min)$/, "", name)
    split(name, k, "/")
    t = f[3]; unit = f[5]
    if (unit == "us") t *= 1e3; else if (unit == "ms") t *= 1e6; else if (unit == "s") t *= 1e9
    ns[k[1], k[2], stat] = t
  }
  END {
    print "| case | out B / in B | library ns/B (median, min) | × row16 (time) | × row16 (fastest) | × row16 (instr) | copied ns/B | library / copied | plain ns/B | plain / library | instr/B library | instr/B copied | instr/B plain |"
    print "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
    base_t = ns["row16", "library", "median"] / size["row16"]
    base_min = ns["row16", "library", "min"] / size["row16"]
    base_i = ir["row16", "library"] / size["row16"]
    for (i = 1; i <= n; ++i) {
      c = order[i]; s = size[c]
      lib = ns[c, "library", "median"] / s
      printf "| %s | %.2f | %.2f, %.2f | %.2f | %.2f | %.2f | %.2f | %.2f | %.1f | %.0f | %.1f | %.1f | %.0f |\n", \
        c, out[c] / s, lib, ns[c, "library", "min"] / s, lib / base_t, \
        ns[c, "library", "min"] / s / base_min, \
        ir[c, "library"] / s / base_i, \
        ns[c, "copied", "median"] / s, ns[c, "library", "median"] / ns[c, "copied", "median"], \
        ns[c, "plain", "median"] / s, ns[c, "plain", "median"] / ns[c, "library", "median"], \
        ir[c, "library"] / s, ir[c, "copied"] / s, ir[c, "plain"] / s
    }
  }' "$tmp/sizes.txt" "$tmp/instructions.txt" "$tmp/times.csv"

sed -n 's|^ok   \([a-z0-9]*\)/\([a-z_]*\): \([0-9]*\) input bytes, \([0-9]*\) output bytes.*|\1 \2 \3 \4|p' \
  "$tmp/check.txt" >"$tmp/forms.txt"
echo
echo "The draw library's forms (scribyte_draw() into the stream) beside"
echo "scribyte() and the copied bytes of each form; median time and callgrind"
echo "instructions, per input byte and per output byte:"
echo
awk '
  FILENAME == ARGV[1] { size[$1] = $2; out[$1, "library"] = $3; out[$1, "copied"] = $3; next }
  FILENAME == ARGV[2] {
    if (!($1 in seen)) { seen[$1] = 1; order[++n] = $1 }
    out[$1, $2] = $4; next
  }
  FILENAME == ARGV[3] { split($1, k, "/"); ir[k[1], k[2]] = $2; next }
  /_median"/ {
    split($0, f, ","); name = f[1]; gsub(/"/, "", name); sub(/_median$/, "", name)
    split(name, k, "/")
    t = f[3]; unit = f[5]
    if (unit == "us") t *= 1e3; else if (unit == "ms") t *= 1e6; else if (unit == "s") t *= 1e9
    ns[k[1], k[2]] = t
  }
  END {
    print "| case | form | out B / in B | ns / in B | ns / out B | × scribyte() (time) | instr / in B | instr / out B |"
    print "|---|---|---:|---:|---:|---:|---:|---:|"
    split("library copied draw_moves lines lines_plain lines_copied", forms, " ")
    for (i = 1; i <= n; ++i) {
      c = order[i]; s = size[c]
      out[c, "lines_copied"] = out[c, "lines"]
      for (j = 1; j <= 6; ++j) {
        form = forms[j]; o = out[c, form]
        printf "| %s | %s | %.2f | %.3f | %.4f | %.2f | %.1f | %.2f |\n", \
          c, form, o / s, ns[c, form] / s, ns[c, form] / o, ns[c, form] / ns[c, "library"], \
          ir[c, form] / s, ir[c, form] / o
      }
    }
  }' "$tmp/sizes.txt" "$tmp/forms.txt" "$tmp/instructions.txt" "$tmp/times.csv"

echo
echo "The call with a run-time change list alone (tests/support/change_call/change_call.h), to a"
echo "function that reads nothing: nanoseconds per pair, median of $reps:"
echo
awk -F, '
  /^"call\// && /_median"/ {
    name = $1; gsub(/"/, "", name); sub(/\/real_time_median$/, "", name)
    split(name, k, "/")
    t = $3; unit = $5
    if (unit == "us") t *= 1e3; else if (unit == "ms") t *= 1e6; else if (unit == "s") t *= 1e9
    if (!(k[3] in seen)) { seen[k[3]] = 1; order[++n] = k[3] }
    way[k[2]] = 1
    ns[k[2], k[3]] = t / k[3]
  }
  END {
    for (i = 2; i <= n; ++i)  # the counts in increasing order
      for (j = i; j > 1 && order[j] + 0 < order[j - 1] + 0; --j) {
        t = order[j]; order[j] = order[j - 1]; order[j - 1] = t
      }
    header = "| pairs |"; rule = "|---:|"
    for (w in way) { header = header " " w " ns/pair |"; rule = rule "---:|" }
    print header; print rule
    for (i = 1; i <= n; ++i) {
      line = "| " order[i] " |"
      for (w in way) line = line sprintf(" %.2f |", ns[w, order[i]])
      print line
    }
  }' "$tmp/times.csv"

# Whole processes on one 16 MiB file of random bytes (what they are does
# not change the work of a dump without classes: every byte is a table
# look-up; with --classes about 6 bytes in 10 start a change).
file=$tmp/input.bin
head -c $((16 * 1024 * 1024)) /dev/urandom >"$file"

commands=("xxd $file" "$dumper $file")
# The tool writes plain lines into /dev/null, where the classes' colours
# would not show (it leaves them out there); with --color=always it writes
# the coloured lines a terminal or `less -R` gets. Beside it, its floor:
# `cat` of the --classes output into /dev/null; and 256 MiB of zeros,
# which squeeze makes a few lines, beside `cat` of them.
zeros=$tmp/zeros.bin
if [ -n "$tool" ]; then
  head -c $((256 << 20)) /dev/zero >"$zeros"
  "$tool" --color=always --classes "$file" >"$tmp/classes.out"
  commands+=("$tool $file" "$tool --classes $file"
    "$tool --color=always $file" "$tool --color=always --classes $file"
    "cat $tmp/classes.out" "$tool $zeros" "cat $zeros")
fi
echo "whole processes (hyperfine, $runs runs each)" >&2
hyperfine -N --warmup 3 --runs "$runs" --style none --export-markdown "$tmp/whole.md" \
  --export-json "$tmp/whole.json" \
  "${commands[@]}" >"$tmp/hyperfine.log" 2>&1 || { cat "$tmp/hyperfine.log" >&2; exit 1; }
echo
echo "Whole processes, one 16 MiB file of random bytes, 16 bytes a row,"
echo "standard output to /dev/null ($runs runs each):"
echo
sed -e "s|$tmp/input.bin|FILE|g" -e "s|$tmp/classes.out|CLASSES_OUTPUT|g" \
  -e "s|$tmp/zeros.bin|ZEROS_256MiB|g" -e "s|$build/||g" "$tmp/whole.md"
if [ -n "$tool" ]; then
  echo
  python3 - "$tmp/whole.json" "$tool" "$file" "$tmp/classes.out" "$zeros" <<'PY'
import json, sys
_, path, tool, file, classes, zeros = sys.argv
mean = {x["command"]: x["mean"] for x in json.load(open(path))["results"]}
print("Floors, by the means: `--color=always --classes FILE` %.2f times `cat CLASSES_OUTPUT`;"
      " `scribyte ZEROS_256MiB` %.2f times `cat ZEROS_256MiB`." % (
          mean["%s --color=always --classes %s" % (tool, file)] / mean["cat " + classes],
          mean["%s %s" % (tool, zeros)] / mean["cat " + zeros]))
PY
fi

echo
echo "Peak memory (maximum resident set size; the file is 16384 KiB):"
echo
echo "| command | peak RSS KiB |"
echo "|:---|---:|"
for c in "${commands[@]}"; do
  case "$c" in cat\ *) continue ;; esac
  # shellcheck disable=SC2086
  rss=$(/usr/bin/time -f %M $c 2>&1 >/dev/null | tail -1)
  echo "| \`${c//$tmp\/input.bin/FILE}\` | $rss |" | sed -e "s|$build/||g" -e "s|$tmp/zeros.bin|ZEROS_256MiB|g"
done
