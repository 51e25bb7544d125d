#!/usr/bin/env bash
# Installs with apt-get, in one `apt-get install`, whatever the whole test
# run (scripts/test.sh) needs that this machine lacks. A C and C++
# compiler, CMake and git are taken as given; everything else is listed
# here, and only here.
set -euo pipefail

packages=(
  libgtest-dev        # GoogleTest: every test program
  libbenchmark-dev    # Google Benchmark: the benchmark and its input check
  libvterm-dev        # libvterm: the screen tests draw into a terminal emulator
  libffi-dev          # libffi: the run-time change list of the tests and the benchmark
  pkg-config          # finds libvterm and libffi; the pkg-config install test
  tmux                # a real terminal for the end-to-end tests (tool, gdb)
  less                # the pager of the tool's paging test
  man-db              # man -l renders the tool's manual page in its test,
  groff-base          #   with groff
  gdb                 # the gdb command's tests
  python3-minimal     # python3 for the Python module's tests, with the rest
  libpython3-stdlib   #   of its standard library (ctypes, unittest)
)
# And clang with its runtime (libFuzzer, the sanitizers) for the fuzzer:
# `clang` unless a clang is on the PATH, and libclang-rt-N-dev for that
# clang's major version N (only a Recommends of clang, which an install
# without recommends leaves out).

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'ok installed'
}

# The runtime archives the fuzzer build links, in clang's runtime folder
# (libclang_rt.NAME-ARCH.a, or libclang_rt.NAME.a in a per-target folder).
clang_runtime_missing() {
  local dir arch name
  dir=$(clang --print-runtime-dir 2>/dev/null) || { echo "clang's runtime folder"; return; }
  arch=$(uname -m)
  for name in fuzzer asan ubsan_standalone; do
    [ -f "$dir/libclang_rt.$name-$arch.a" ] || [ -f "$dir/libclang_rt.$name.a" ] ||
      echo "$dir/libclang_rt.$name-$arch.a"
  done
}

if ! command -v dpkg-query >/dev/null || ! command -v apt-get >/dev/null; then
  echo "deps.sh: no apt-get here; the tests need what these Debian packages" \
       "hold: ${packages[*]} clang libclang-rt-N-dev" >&2
  exit 0
fi

missing=()
for package in "${packages[@]}"; do
  installed "$package" || missing+=("$package")
done
clang_version=
if command -v clang >/dev/null; then
  clang_version=$(clang --version | sed -n 's/.*clang version \([0-9][0-9]*\).*/\1/p' | head -n 1)
  if [ -n "$(clang_runtime_missing)" ] && ! installed "libclang-rt-$clang_version-dev"; then
    missing+=("libclang-rt-$clang_version-dev")
  fi
else
  missing+=(clang)
fi

if [ ${#missing[@]} -gt 0 ]; then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  if [ -z "$clang_version" ]; then
    # The clang that the package clang brings: its dependency clang-N.
    clang_version=$(apt-cache depends clang 2>/dev/null |
                    sed -n 's/^ *Depends: clang-\([0-9][0-9]*\)$/\1/p' | head -n 1)
    if [ -z "$clang_version" ]; then
      echo "deps.sh: apt-cache names no clang-N for the package clang" >&2
      exit 1
    fi
    missing+=("libclang-rt-$clang_version-dev")
  fi
  echo "deps.sh: installing ${missing[*]}"
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
    --no-install-recommends "${missing[@]}" >/dev/null
fi

absent=$(clang_runtime_missing)
if [ -n "$absent" ]; then
  echo "deps.sh: clang $clang_version's runtime (Debian: libclang-rt-$clang_version-dev)" \
       "lacks" $absent >&2
  exit 1
fi
