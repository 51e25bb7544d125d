#!/usr/bin/env bash
# Speed and memory of the scribyte tool as a whole process, in Markdown:
#
#   1. lines into a pipe, one 16 MiB file of random bytes, 16 bytes a row,
#      side by side in one hyperfine run: the tool in colour
#      (--color=always) with and without --classes, plain (the default
#      into a pipe), and xxd;
#   2. peak memory (GNU time's maximum resident set size) of --classes on
#      16 MiB of random bytes and on a sparse file of 4 GiB and 32 bytes,
#      whose last line shows an offset past 4 GiB;
#   3. an endless input into a reader that stops: `scribyte /dev/urandom |
#      head -c 100000`, and `cat /dev/zero | scribyte -n 1G | tail -1`,
#      with their time and peak memory.
#
# Usage: bench/tool_report.sh [BUILD_DIR]      (default build/tool-bench)
#
# hyperfine reads the pipe itself (--output=pipe). Installs hyperfine,
# xxd and GNU time with apt-get when one is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/tool-bench}
runs=${SCRIBYTE_BENCH_RUNS:-10}

need=()
command -v hyperfine >/dev/null || need+=(hyperfine)
command -v xxd >/dev/null || need+=(xxd)
[ -x /usr/bin/time ] || need+=(time)
[ ${#need[@]} -eq 0 ] || scripts/apt-install.sh "${need[@]}"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

echo "building in $build" >&2
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DSCRIBYTE_BUILD_TESTS=OFF \
  -DSCRIBYTE_BUILD_BENCH=OFF -DSCRIBYTE_BUILD_EXAMPLES=OFF \
  >"$tmp/configure.log" 2>&1 || { cat "$tmp/configure.log" >&2; exit 1; }
cmake --build "$build" -j "$(nproc)" --target scribyte_tool >"$tmp/build.log" 2>&1 ||
  { cat "$tmp/build.log" >&2; exit 1; }
tool=$PWD/$build/tools/scribyte

random=$tmp/random.bin
head -c $((16 << 20)) /dev/urandom >"$random"
sparse=$tmp/sparse.bin
truncate -s $(((4 << 30) + 32)) "$sparse"

echo "## Lines into a pipe: 16 MiB of random bytes, 16 a row"
echo
hyperfine -N --output=pipe --warmup 2 --runs "$runs" --export-markdown "$tmp/pipe.md" \
  -n "scribyte --color=always FILE" "$tool --color=always $random" \
  -n "scribyte --color=always --classes FILE" "$tool --color=always --classes $random" \
  -n "scribyte FILE (plain)" "$tool $random" \
  -n "xxd FILE" "xxd $random" >&2
cat "$tmp/pipe.md"
echo

peak() { # COMMAND...: peak RSS in KiB, of a shell pipeline
  /usr/bin/time -f '%M %e' -o "$tmp/time.txt" sh -c "$1" >/dev/null
  cat "$tmp/time.txt"
}

echo "## Peak memory and time"
echo
echo "| command | peak RSS KiB | seconds |"
echo "|:---|---:|---:|"
for entry in \
  "scribyte --classes --color=always RANDOM_16MiB >/dev/null@$tool --classes --color=always $random >/dev/null" \
  "scribyte --classes RANDOM_16MiB >/dev/null@$tool --classes $random >/dev/null" \
  "scribyte --classes --color=always SPARSE_4GiB >/dev/null@$tool --classes --color=always $sparse >/dev/null" \
  "scribyte /dev/urandom \\| head -c 100000@$tool /dev/urandom | head -c 100000" \
  "cat /dev/zero \\| scribyte -n 1G \\| tail -1@cat /dev/zero | $tool -n 1G | tail -1"; do
  name=${entry%%@*}
  command=${entry#*@}
  # The tool's own peak (the pipelines' other processes are small).
  read -r rss seconds < <(peak "$command")
  echo "| \`$name\` | $rss | $seconds |"
done
echo
echo "The last line of \`scribyte --classes SPARSE_4GiB\` (4 GiB and 32 bytes):"
echo
echo '```'
"$tool" --classes "$sparse" | tail -1
echo '```'
echo
echo "The last line of \`cat /dev/zero | scribyte -n 1G\`:"
echo
echo '```'
# cat ends by SIGPIPE once the tool has its gigabyte: not a failure.
{ cat /dev/zero || true; } | "$tool" -n 1G | tail -1
echo '```'

# ---- --diff against cmp -l -------------------------------------------------
# Two cached files of 256 MiB of random bytes that differ in 300 places far
# apart; both outputs into a pipe that cat drains, in one hyperfine run. (GNU
# cmp stops at the first difference when its output is /dev/null, so cmp -l
# into a pipe is the baseline.)
diff_a=$tmp/diff-a.bin
diff_b=$tmp/diff-b.bin
head -c $((256 << 20)) /dev/urandom >"$diff_a"
cp "$diff_a" "$diff_b"
for i in $(seq 300); do
  printf '\252' | dd of="$diff_b" bs=1 seek=$(((i * 894791 + 17) % (256 << 20))) \
    conv=notrunc status=none
done
echo "## --diff: two files of 256 MiB that differ in 300 places, into a pipe"
echo
hyperfine --output=pipe --warmup 2 --runs "$runs" --export-markdown "$tmp/diff.md" \
  -n "cmp -l A B | cat >/dev/null" "cmp -l $diff_a $diff_b | cat >/dev/null" \
  -n "scribyte --diff A B | cat >/dev/null" "$tool --diff $diff_a $diff_b | cat >/dev/null" >&2
cat "$tmp/diff.md"
echo
echo "| command | peak RSS KiB | seconds |"
echo "|:---|---:|---:|"
read -r rss seconds < <(peak "$tool --diff $diff_a $diff_b | cat")
echo "| \`scribyte --diff A B \\| cat\` | $rss | $seconds |"
echo
echo "The last line of \`scribyte --diff A B\`:"
echo
echo '```'
"$tool" --diff "$diff_a" "$diff_b" | tail -1 || true
echo '```'
rm -f "$diff_a" "$diff_b"
