#!/usr/bin/env bash
# Builds and runs every test of the project.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh

jobs=$(nproc)

# The main build: every CTest test of the library, its packaging and tools.
cmake -S . -B build/test -DCMAKE_BUILD_TYPE=Release -DSCRIBYTE_STRICT_TESTS=ON
cmake --build build/test -j "$jobs"
ctest --test-dir build/test --output-on-failure -j "$jobs"

# The whole suite once more with AddressSanitizer and UndefinedBehavior-
# Sanitizer: any out-of-bounds access, leak or undefined behaviour fails.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cmake -S . -B build/san-test -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSCRIBYTE_STRICT_TESTS=ON -DSCRIBYTE_SANITIZE=address,undefined
cmake --build build/san-test -j "$jobs"
ctest --test-dir build/san-test --output-on-failure -j "$jobs"

# The concurrency test with ThreadSanitizer. Address-space randomisation is
# turned off for it: some kernels randomise more bits than the sanitizer's
# memory layout allows.
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1}
cmake -S . -B build/tsan-test -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSCRIBYTE_SANITIZE=thread -DSCRIBYTE_BUILD_TOOLS=OFF \
  -DSCRIBYTE_BUILD_BENCH=OFF -DSCRIBYTE_BUILD_EXAMPLES=OFF -DSCRIBYTE_INSTALL=OFF
cmake --build build/tsan-test -j "$jobs" --target concurrency_test
setarch "$(uname -m)" -R \
  ctest --test-dir build/tsan-test --output-on-failure -R '^Concurrency\.'

# The fuzzer against the plain model, for a bounded time (seconds in
# SCRIBYTE_FUZZ_SECONDS). New inputs go to the build tree; the committed
# seeds are only read. A failing input is saved under build/fuzz-test/.
fuzz_seconds=${SCRIBYTE_FUZZ_SECONDS:-60}
cmake -S . -B build/fuzz-test -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DSCRIBYTE_FUZZ=ON \
  -DSCRIBYTE_BUILD_TOOLS=OFF -DSCRIBYTE_BUILD_BENCH=OFF \
  -DSCRIBYTE_BUILD_EXAMPLES=OFF -DSCRIBYTE_INSTALL=OFF
cmake --build build/fuzz-test -j "$jobs" --target scribyte_fuzz
mkdir -p build/fuzz-test/corpus build/fuzz-test/failures
echo "fuzzing for ${fuzz_seconds} s (log: build/fuzz-test/fuzz.log)"
if ! build/fuzz-test/tests/fuzz/scribyte_fuzz \
    -max_total_time="$fuzz_seconds" -max_len=1024 -timeout=10 \
    -print_final_stats=1 -artifact_prefix=build/fuzz-test/failures/ \
    build/fuzz-test/corpus tests/fuzz/corpus >build/fuzz-test/fuzz.log 2>&1; then
  tail -n 60 build/fuzz-test/fuzz.log
  echo "the fuzzer failed: the input is in build/fuzz-test/failures/" >&2
  exit 1
fi
grep -E '^#[0-9]+[[:space:]]+DONE|^stat::(number_of_executed_units|average_exec_per_sec)' \
  build/fuzz-test/fuzz.log
