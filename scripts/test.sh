#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds and runs every test of the project, in five stages (with --quick
# the first only): the main build, the whole suite with ASan+UBSan, a 32-bit build (i686) of the
# libraries, the tool and their tests, the concurrency test with TSan, and
# the fuzzer. A failed stage does not stop the later ones; the last line
# sums up the whole run, and the exit status is non-zero if any stage
# failed. A stage whose tests leave a tmux socket behind fails.
#
# Installs what the tests need first (scripts/deps.sh): as root, or through
# sudo; for any other user it names the missing packages and stops.
#
#   scripts/test.sh            every stage (what .ci/run runs)
#   scripts/test.sh --quick    the main build's tests only, and only the
#                              packages they need: the run before a commit
set -uo pipefail
cd "$(dirname "$0")/.."

quick=()
case ${1:-} in
  --quick) quick=(--quick) ;;
  "") ;;
  *) echo "usage: $0 [--quick]" >&2; exit 2 ;;
esac

if ! scripts/deps.sh "${quick[@]}"; then
  echo "FAILED: the packages the tests need are missing or could not be installed (scripts/deps.sh)"
  exit 1
fi

# As root, the tests that need a user who cannot read every file run as
# this one (tests/tool/unprivileged.sh).
if [ "$(id -u)" -eq 0 ] && ! id -u scribyte-test >/dev/null 2>&1 &&
   command -v useradd >/dev/null; then
  useradd --system --user-group --no-create-home --home-dir /nonexistent \
    --shell /usr/sbin/nologin scribyte-test
fi

jobs=${SCRIBYTE_JOBS:-$(nproc)}   # parallel build and test jobs
summary=()   # one entry a stage
failed=0

# The last line, which sums up the run, and the exit status.
finish() {
  local text
  text=$(printf '%s, ' "${summary[@]}")
  text=${text%, }
  if [ "$failed" -eq 0 ]; then
    echo "all passed: $text"
  else
    echo "FAILED: $text"
  fi
  exit "$failed"
}

# Adds to the summary and marks the run failed.
stage_failed() {
  summary+=("$1")
  failed=1
}

# run_ctest NAME BUILD_DIR [CTEST_ARGS...]: runs CTest in BUILD_DIR with
# its output shown and kept in BUILD_DIR/ctest.log, and adds its count to
# the summary.
run_ctest() {
  local name=$1 dir=$2
  shift 2
  local log=$dir/ctest.log status=0
  local sockets_before
  sockets_before=$(tmux_sockets)
  "${ctest_prefix[@]}" ctest --test-dir "$dir" --output-on-failure "$@" 2>&1 |
    tee "$log" || status=$?
  local total skipped failures
  total=$(sed -n 's/.* tests failed out of \([0-9][0-9]*\)$/\1/p' "$log" | tail -n 1)
  failures=$(sed -n 's/.*, \([0-9][0-9]*\) tests failed out of [0-9]*$/\1/p' "$log" | tail -n 1)
  skipped=$(grep -c ' (Skipped)$' "$log")
  if [ "$status" -ne 0 ] || [ -z "$total" ] || [ "$total" -eq 0 ]; then
    stage_failed "$name ${failures:-?} of ${total:-0} failed"
  elif [ "$skipped" -gt 0 ]; then
    summary+=("$total $name ($skipped skipped)")
  else
    summary+=("$total $name")
  fi
  local left
  left=$(LC_ALL=C comm -13 <(echo "$sockets_before") <(tmux_sockets) | tr '\n' ' ')
  if [ -n "$left" ]; then
    echo "$name: the tests left tmux sockets in $tmux_dir: $left" >&2
    stage_failed "$name left tmux sockets in $tmux_dir: ${left% }"
  fi
}

# The tests' tmux servers must take their sockets away with them: those in
# the folder of this user's default sockets, sorted, one a line.
tmux_dir=${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)
tmux_sockets() {
  [ -d "$tmux_dir" ] && find "$tmux_dir" -mindepth 1 -maxdepth 1 -printf '%f\n' | LC_ALL=C sort
  return 0
}

# build NAME BUILD_DIR CONFIGURE_ARGS... [-- BUILD_ARGS...]: configures
# and builds; on failure adds it to the summary and returns non-zero.
build() {
  local name=$1 dir=$2
  shift 2
  local configure=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do configure+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  if ! cmake -S . -B "$dir" "${configure[@]}"; then
    stage_failed "$name: configure failed"
    return 1
  fi
  if ! cmake --build "$dir" -j "$jobs" "$@"; then
    stage_failed "$name: build failed"
    return 1
  fi
}

ctest_prefix=()

# The main build: every CTest test of the library, its packaging and tools.
if build main build/test -DCMAKE_BUILD_TYPE=Release -DSCRIBYTE_STRICT_TESTS=ON; then
  run_ctest main build/test -j "$jobs"
fi
[ ${#quick[@]} -eq 0 ] || finish

# The whole suite once more with AddressSanitizer and UndefinedBehavior-
# Sanitizer: any out-of-bounds access, leak or undefined behaviour fails.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
if build sanitized build/san-test -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DSCRIBYTE_STRICT_TESTS=ON -DSCRIBYTE_SANITIZE=address,undefined; then
  run_ctest sanitized build/san-test -j "$jobs"
fi

# A 32-bit build: both libraries, the tool and their tests for i686, with
# Debian's cross compiler and i386 packages, run natively (an x86-64
# machine runs i686 programs). The Python module's and the debugger
# commands' tests (gdb, LLDB, both) load the library into this machine's
# own python3, gdb and lldb, which are 64-bit: they run in the stages
# above. The benchmark is left out: it measures, and the main stage runs
# its input check; so is the layout library, whose libdw the stage would
# need for i386 too (it is tested in the stages above). Where the packages cannot be had the summary says the
# stage did not run.
i686_missing=()
if [ "$(uname -m)" != x86_64 ]; then
  summary+=("i686 not run (not an x86-64 machine)")
else
  command -v i686-linux-gnu-g++ >/dev/null || i686_missing+=(g++-i686-linux-gnu)
  for package in libgtest-dev:i386 libvterm-dev:i386 libffi-dev:i386; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed' ||
      i686_missing+=("$package")
  done
  if [ ${#i686_missing[@]} -gt 0 ]; then
    echo "i686: not built: missing ${i686_missing[*]}" >&2
    summary+=("i686 NOT RUN (missing ${i686_missing[*]})")
  elif build i686 build/i686-test --toolchain cmake/i686-linux-gnu.cmake \
      -DCMAKE_BUILD_TYPE=Release -DSCRIBYTE_STRICT_TESTS=ON -DSCRIBYTE_BUILD_BENCH=OFF \
      -DSCRIBYTE_BUILD_LAYOUT=OFF; then
    run_ctest i686 build/i686-test -j "$jobs" -E '^(python|gdb|lldb|debuggers)\.'
  fi
fi

# The concurrency test with ThreadSanitizer. Address-space randomisation is
# turned off for it where the system lets us (a container may not): some
# kernels randomise more bits than the sanitizer's memory layout allows.
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1}
if build thread build/tsan-test -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DSCRIBYTE_SANITIZE=thread -DSCRIBYTE_BUILD_TOOLS=OFF \
    -DSCRIBYTE_BUILD_BENCH=OFF -DSCRIBYTE_BUILD_EXAMPLES=OFF -DSCRIBYTE_INSTALL=OFF \
    -- --target concurrency_test; then
  if setarch "$(uname -m)" -R true 2>/dev/null; then
    ctest_prefix=(setarch "$(uname -m)" -R)
  fi
  run_ctest thread build/tsan-test -R '^Concurrency\.'
  ctest_prefix=()
fi

# The fuzzers, each for a bounded time (seconds in SCRIBYTE_FUZZ_SECONDS):
# scribyte() against the plain model, and the draw library's two forms
# against the models, scribyte() and libvterm's screens. New inputs go to
# the build tree; the committed seeds are only read. A failing input is
# saved under build/fuzz-test/failures/.
fuzz_seconds=${SCRIBYTE_FUZZ_SECONDS:-60}

# fuzz NAME TARGET SEEDS: runs one fuzzer and adds its count to the summary.
fuzz() {
  local name=$1 target=$2 seeds=$3
  local dir=build/fuzz-test/$target
  local log=$dir/fuzz.log
  mkdir -p "$dir/corpus" build/fuzz-test/failures
  echo "$name: fuzzing for ${fuzz_seconds} s (log: $log)"
  if build/fuzz-test/tests/fuzz/"$target" \
      -max_total_time="$fuzz_seconds" -max_len=1024 -timeout=10 \
      -print_final_stats=1 -artifact_prefix=build/fuzz-test/failures/ \
      "$dir/corpus" "$seeds" >"$log" 2>&1; then
    grep -E '^#[0-9]+[[:space:]]+DONE|^stat::(number_of_executed_units|average_exec_per_sec)' "$log"
    local runs seconds
    runs=$(sed -n 's/^Done \([0-9][0-9]*\) runs in \([0-9][0-9]*\) second.*/\1/p' "$log")
    seconds=$(sed -n 's/^Done \([0-9][0-9]*\) runs in \([0-9][0-9]*\) second.*/\2/p' "$log")
    # 52000 as 52,000
    runs=$(echo "${runs:-?}" | sed -e ':a' -e 's/\([0-9]\)\([0-9]\{3\}\)\($\|,\)/\1,\2\3/' -e 'ta')
    summary+=("$name ${seconds:-?} s ($runs runs)")
  else
    tail -n 60 "$log"
    echo "$name failed: the input is in build/fuzz-test/failures/" >&2
    stage_failed "$name FAILED (input in build/fuzz-test/failures/)"
  fi
}

if build fuzz build/fuzz-test -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DSCRIBYTE_FUZZ=ON \
    -DSCRIBYTE_BUILD_TOOLS=OFF -DSCRIBYTE_BUILD_BENCH=OFF \
    -DSCRIBYTE_BUILD_EXAMPLES=OFF -DSCRIBYTE_INSTALL=OFF \
    -- --target scribyte_fuzz scribyte_draw_fuzz; then
  fuzz fuzz scribyte_fuzz tests/fuzz/corpus
  fuzz fuzz-draw scribyte_draw_fuzz tests/fuzz/draw_corpus
fi

finish
