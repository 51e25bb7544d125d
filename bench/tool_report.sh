#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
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
#      with their time and peak memory;
#   4. instructions per input byte (callgrind) of the plain, coloured and
#      --classes dumps of the 16 MiB;
#   5. --find with a long pattern: 4 KiB of zeros over 16 MiB of zeros,
#      beside a pattern of 16 bytes;
#   6. a slow input on a terminal with automatic paging (a pty, less as
#      the pager): the time from a row's bytes to the row on the screen;
#   7. the floors: each command beside `cat` of its own output through the
#      same redirection, in one hyperfine run each: --diff of two 256 MiB
#      files that differ in every 64th byte, plain and coloured, into a
#      pipe; 256 MiB of zeros into /dev/null (beside `cat` of the input);
#      --color=always --classes of 16 MiB of random bytes into /dev/null.
#
# SCRIBYTE_TOOL_FLOORS_ONLY=1 measures the floors (7) alone, and
# SCRIBYTE_FLOOR_RUNS sets their runs (default 5).
#
# Usage: bench/tool_report.sh [BUILD_DIR]      (default build-tool-bench)
#
# With SCRIBYTE_TOOL_BEFORE=PATH (another build of the tool, e.g. an older
# commit's), the pipe, instruction, --find and slow-input tables also have
# rows for that tool, measured in the same run; its long --find pattern
# runs over 1 MiB only, as it takes time in proportion to the pattern's
# length.
#
# hyperfine reads the pipe itself (--output=pipe). Installs hyperfine,
# xxd, GNU time and valgrind with apt-get when one is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-tool-bench}
runs=${SCRIBYTE_BENCH_RUNS:-10}

need=()
command -v hyperfine >/dev/null || need+=(hyperfine)
command -v xxd >/dev/null || need+=(xxd)
[ -x /usr/bin/time ] || need+=(time)
command -v valgrind >/dev/null || need+=(valgrind)
command -v less >/dev/null || need+=(less)
command -v python3 >/dev/null || need+=(python3-minimal)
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
before=${SCRIBYTE_TOOL_BEFORE:-}
# The tools measured: name and path.
tools=("scribyte@$tool")
[ -z "$before" ] || tools+=("before@$before")

random=$tmp/random.bin
head -c $((16 << 20)) /dev/urandom >"$random"

# ---- the floors --------------------------------------------------------------
floors() {
  local floor_runs=${SCRIBYTE_FLOOR_RUNS:-5} a=$tmp/floor-a.bin b=$tmp/floor-b.bin
  local zeros=$tmp/floor-zeros.bin out=$tmp/floor-out
  head -c $((256 << 20)) /dev/urandom >"$a"
  python3 - "$a" "$b" <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
data[::64] = bytes(b ^ 0x5A for b in data[::64])
open(sys.argv[2], "wb").write(data)
PY
  head -c $((256 << 20)) /dev/zero >"$zeros"
  # name@arguments@redirection of each case, and its floor's input.
  local cases=("--diff A B (every 64th byte differs)@--diff $a $b@| cat >/dev/null"
               "--color=always --diff A B (every 64th byte differs)@--color=always --diff $a $b@| cat >/dev/null"
               "ZEROS_256MiB@$zeros@>/dev/null"
               "--color=always --classes RANDOM_16MiB@--color=always --classes $random@>/dev/null")
  echo "## Floors: each command beside cat of its own output"
  echo
  echo "Each case in one hyperfine run ($floor_runs runs, interleaved by hyperfine's"
  echo "order): the tool, \`cat\` of what it writes through the same redirection"
  echo "(for the zeros, \`cat\` of the input itself), and the tool before."
  echo
  for entry in "${cases[@]}"; do
    IFS=@ read -r name args redirect <<<"$entry"
    # shellcheck disable=SC2086
    "$tool" $args >"$out"
    local floor_input=$out
    [ "$name" = ZEROS_256MiB ] && floor_input=$zeros
    local commands=(-n "scribyte $name $redirect" "$tool $args $redirect"
                    -n "cat (its output) $redirect" "cat $floor_input $redirect")
    [ -z "$before" ] || commands+=(-n "before $name $redirect" "$before $args $redirect")
    hyperfine --warmup 1 --runs "$floor_runs" --export-markdown "$tmp/floor.md" \
      --export-json "$tmp/floor.json" "${commands[@]}" >&2
    sed -e "s|$tmp/floor-||g" -e "s|$tmp/||g" "$tmp/floor.md"
    python3 - "$tmp/floor.json" "$(stat -c %s "$out")" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
tool, cat = r[0]["median"], r[1]["median"]
line = "Medians: the tool %.3f s, cat %.3f s: %.2f times its floor (%d bytes out)" % (
    tool, cat, tool / cat, int(sys.argv[2]))
if len(r) > 2:
    line += "; before %.3f s, %.2f times" % (r[2]["median"], r[2]["median"] / cat)
print(line + ".")
PY
    echo
  done
  rm -f "$a" "$b" "$zeros" "$out"
}
if [ -n "${SCRIBYTE_TOOL_FLOORS_ONLY:-}" ]; then
  floors
  exit 0
fi
sparse=$tmp/sparse.bin
truncate -s $(((4 << 30) + 32)) "$sparse"

echo "## Lines into a pipe: 16 MiB of random bytes, 16 a row"
echo
cases=()
for entry in "${tools[@]}"; do
  name=${entry%%@*}
  path=${entry#*@}
  cases+=(-n "$name --color=always FILE" "$path --color=always $random"
          -n "$name --color=always --classes FILE" "$path --color=always --classes $random"
          -n "$name FILE (plain)" "$path $random")
done
hyperfine -N --output=pipe --warmup 2 --runs "$runs" --export-markdown "$tmp/pipe.md" \
  --export-json "$tmp/pipe.json" "${cases[@]}" -n "xxd FILE" "xxd $random" >&2
cat "$tmp/pipe.md"
echo
# The goals, from the means of the same run: plain and coloured against
# xxd, --classes against the coloured dump.
python3 - "$tmp/pipe.json" <<'PY'
import json, sys
mean = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
plain, colour, classes, xxd = (mean["scribyte FILE (plain)"], mean["scribyte --color=always FILE"],
                               mean["scribyte --color=always --classes FILE"], mean["xxd FILE"])
print("Ratios of the means: plain / xxd %.2f, coloured / xxd %.2f, --classes / coloured %.2f."
      % (plain / xxd, colour / xxd, classes / colour))
PY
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
echo
echo "## Instructions per input byte (callgrind), 16 MiB of random bytes"
echo
echo "| tool | plain | --color=always | --color=always --classes |"
echo "|:---|---:|---:|---:|"
size=$(stat -c %s "$random")
per_byte() { # TOOL ARGS...: instructions per input byte of the whole process
  valgrind --tool=callgrind --callgrind-out-file="$tmp/cg.out" "$@" >/dev/null 2>"$tmp/cg.log"
  awk -v size="$size" '/Collected/ { printf "%.1f", $4 / size }' "$tmp/cg.log"
}
for entry in "${tools[@]}"; do
  name=${entry%%@*}
  path=${entry#*@}
  echo "| $name | $(per_byte "$path" "$random") | $(per_byte "$path" --color=always "$random") |" \
       "$(per_byte "$path" --color=always --classes "$random") |"
done
echo

echo "## --find with a long pattern, over zeros"
echo
zeros=$tmp/zeros.bin
head -c $((16 << 20)) /dev/zero >"$zeros"
zeros1m=$tmp/zeros1m.bin
head -c $((1 << 20)) /dev/zero >"$zeros1m"
long=$(printf '\\x00%.0s' $(seq 4096))
short=$(printf '\\x00%.0s' $(seq 16))
echo "| command | seconds |"
echo "|:---|---:|"
seconds() { # COMMAND...: wall seconds of one run, output drained
  /usr/bin/time -f '%e' -o "$tmp/time.txt" "$@" >/dev/null
  cat "$tmp/time.txt"
}
for entry in "${tools[@]}"; do
  name=${entry%%@*}
  path=${entry#*@}
  echo "| \`$name --color=always --find ZEROS_16 ZEROS_16MiB\` | $(seconds "$path" --color=always --find "$short" "$zeros") |"
  if [ "$name" = before ]; then
    echo "| \`$name --color=always --find ZEROS_4096 ZEROS_1MiB\` | $(seconds "$path" --color=always --find "$long" "$zeros1m") |"
  else
    echo "| \`$name --color=always --find ZEROS_4096 ZEROS_16MiB\` | $(seconds "$path" --color=always --find "$long" "$zeros") |"
    echo "| \`$name --color=always --find ZEROS_4096 ZEROS_1MiB\` | $(seconds "$path" --color=always --find "$long" "$zeros1m") |"
  fi
done
echo

echo "## A slow input on a terminal with automatic paging"
echo
echo "The tool on a pty of 24 x 100 with TERM=xterm and less as its pager;"
echo "18 bytes are written to its input, which stays open: the time until"
echo "the first row is on the terminal (at most 3 s waited), median of 5."
echo
echo "| tool | seconds to the first row |"
echo "|:---|---:|"
for entry in "${tools[@]}"; do
  name=${entry%%@*}
  path=${entry#*@}
  latency=$(python3 - "$path" <<'PY'
import fcntl, os, pty, select, signal, struct, sys, termios, time

def once(tool):
    r, w = os.pipe()
    pid, master = pty.fork()
    if pid == 0:
        os.dup2(r, 0)
        os.close(r)
        os.close(w)
        for name in ("SCRIBYTE_PAGER", "PAGER", "LESS", "NO_COLOR"):
            os.environ.pop(name, None)
        os.environ["TERM"] = "xterm"
        os.execv(tool, [tool])
    os.close(r)
    fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 100, 0, 0))
    time.sleep(0.3)  # started and waiting for its input
    start = time.monotonic()
    os.write(w, b"0123456789abcdefXY")
    seen, latency = b"", None
    while time.monotonic() - start < 3:
        ready, _, _ = select.select([master], [], [], 0.01)
        if ready:
            try:
                seen += os.read(master, 65536)
            except OSError:
                break
            if b"30 31 32 33" in seen:
                latency = time.monotonic() - start
                break
    os.close(w)
    end = time.monotonic() + 3
    while time.monotonic() < end:
        ready, _, _ = select.select([master], [], [], 0.05)
        if ready:
            try:
                if not os.read(master, 65536):
                    break
            except OSError:
                break
        done, _ = os.waitpid(pid, os.WNOHANG)
        if done:
            break
    else:
        os.kill(pid, signal.SIGKILL)
    try:
        os.waitpid(pid, 0)
    except ChildProcessError:
        pass
    os.close(master)
    return latency

times = sorted((once(sys.argv[1]) or float("inf")) for _ in range(5))
m = times[len(times) // 2]
print("more than 3 (not shown while the input was open)" if m == float("inf") else "%.4f" % m)
PY
)
  echo "| $name | $latency |"
done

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
echo
echo "## --diff: two files of 256 MiB that differ in 300 places, into a pipe"
echo
diff_cases=(-n "cmp -l A B | cat >/dev/null" "cmp -l $diff_a $diff_b | cat >/dev/null"
            -n "scribyte --diff A B | cat >/dev/null" "$tool --diff $diff_a $diff_b | cat >/dev/null"
            -n "cmp -l A A | cat >/dev/null" "cmp -l $diff_a $diff_a | cat >/dev/null"
            -n "scribyte --diff A A | cat >/dev/null" "$tool --diff $diff_a $diff_a | cat >/dev/null")
[ -z "$before" ] || diff_cases+=(
  -n "before --diff A B | cat >/dev/null" "$before --diff $diff_a $diff_b | cat >/dev/null"
  -n "before --diff A A | cat >/dev/null" "$before --diff $diff_a $diff_a | cat >/dev/null")
hyperfine --output=pipe --warmup 2 --runs "$runs" --export-markdown "$tmp/diff.md" \
  "${diff_cases[@]}" >&2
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
echo
floors
