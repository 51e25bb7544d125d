#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# scripts/cross-check.sh [TARGET...]: the renderer on other architectures.
#
# Builds scripts/cross_check.cpp with both libraries' sources and the
# plain model, statically, natively and with each of Debian's cross
# compilers, runs every build (under qemu-user where it is not this
# machine's), and compares each target's lines (one digest a case and
# form: scribyte(), the draw library's moves form and its lines form in
# colour and plain, squeezed or not) with the native run's, which the test
# suite holds to the models. Each run also checks on its own machine that
# the moves form is scribyte()'s bytes and the plain model's, and that
# windows put together are the one call.
#
# TARGET is a name from the table below (default: all of them, and x86-64
# itself at every optimisation level with gcc and, where it is, clang). Installs
# the cross compilers and qemu-user-static with apt-get when missing (as
# root, or through sudo). Prints one line a target, PASS, FAIL or
# UNAVAILABLE (no compiler or no emulator to be had), and exits non-zero
# when a target failed. Work files go to build-cross/ (SCRIBYTE_CROSS_DIR).
set -uo pipefail
cd "$(dirname "$0")/.."
dir=${SCRIBYTE_CROSS_DIR:-build-cross}
mkdir -p "$dir"

# name, compiler prefix (GNU triplet), qemu-user name, Debian package
targets=(
  "i686 i686-linux-gnu i386 g++-i686-linux-gnu"
  "aarch64 aarch64-linux-gnu aarch64 g++-aarch64-linux-gnu"
  "armhf arm-linux-gnueabihf arm g++-arm-linux-gnueabihf"
  "riscv64 riscv64-linux-gnu riscv64 g++-riscv64-linux-gnu"
  "ppc64le powerpc64le-linux-gnu ppc64le g++-powerpc64le-linux-gnu"
  "mips64el mips64el-linux-gnuabi64 mips64el g++-mips64el-linux-gnuabi64"
  "s390x s390x-linux-gnu s390x g++-s390x-linux-gnu"
  "powerpc powerpc-linux-gnu ppc g++-powerpc-linux-gnu"
  "ppc64 powerpc64-linux-gnu ppc64 g++-powerpc64-linux-gnu"
  "sparc64 sparc64-linux-gnu sparc64 g++-sparc64-linux-gnu"
)
# The native build: the check is compared with this one.
if [ "$(uname -m)" != x86_64 ]; then
  echo "cross-check.sh: the reference run is x86-64; this machine is $(uname -m)" >&2
  exit 1
fi

wanted=("$@")
selected=()
for entry in "${targets[@]}"; do
  read -r name _ <<<"$entry"
  if [ ${#wanted[@]} -eq 0 ] || [[ " ${wanted[*]} " == *" $name "* ]]; then
    selected+=("$entry")
  fi
done
for name in "${wanted[@]}"; do
  [[ " ${targets[*]} " == *" $name "* ]] ||
    { echo "cross-check.sh: unknown target $name" >&2; exit 2; }
done

# What is missing, installed in one go where this user may.
need=()
command -v qemu-s390x-static >/dev/null || command -v qemu-s390x >/dev/null ||
  need+=(qemu-user-static)
for entry in "${selected[@]}"; do
  read -r _ triplet _ package <<<"$entry"
  command -v "$triplet-g++" >/dev/null || need+=("$package")
done
if [ ${#need[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ] || command -v sudo >/dev/null; then
    scripts/apt-install.sh "${need[@]}" ||
      echo "cross-check.sh: not all of ${need[*]} could be installed" >&2
  else
    echo "cross-check.sh: missing (to be installed as root): ${need[*]}" >&2
  fi
fi

# build NAME CC CXX [LEVEL]: the program in $dir/NAME/cross_check, the
# libraries' sources optimised at LEVEL (default -O3, as a release build);
# the log in $dir/NAME/build.log.
build() {
  local name=$1 cc=$2 cxx=$3 level=${4:--O3} out=$dir/$1
  mkdir -p "$out"
  local warn=(-Wall -Wextra -Werror)
  local lib=("$level" -DNDEBUG -std=c++17 -fno-exceptions -fno-rtti "${warn[@]}" -Iinclude -Isrc)
  {
    "$cc" -O3 -std=c99 "${warn[@]}" -Itests/support -c tests/support/plain_model.c \
      -o "$out/plain_model.o" &&
    "$cxx" "${lib[@]}" -c src/scribyte.cpp -o "$out/scribyte.o" &&
    "$cxx" "${lib[@]}" -c src/draw.cpp -o "$out/draw.o" &&
    "$cxx" -O2 -std=c++17 "${warn[@]}" -Iinclude -Itests/support \
      -c scripts/cross_check.cpp -o "$out/cross_check.o" &&
    "$cxx" -static "$out/cross_check.o" "$out/scribyte.o" "$out/draw.o" \
      "$out/plain_model.o" -o "$out/cross_check"
  } >"$out/build.log" 2>&1
}

# run NAME EMULATOR...: the lines in $dir/NAME/digests.txt.
run() {
  local name=$1
  shift
  "$@" "$dir/$name/cross_check" >"$dir/$name/digests.txt" 2>&1
}

if ! build native gcc g++ || ! run native; then
  echo "cross-check.sh: the native build or run failed: see $dir/native/" >&2
  cat "$dir/native/build.log" >&2
  tail -n 20 "$dir/native/digests.txt" >&2
  exit 1
fi
reference=$dir/native/digests.txt
cases=$(grep -vc -e '^in-run' "$reference")

results=()
failed=0

# compare NAME [EMULATOR]: the run's lines against the reference.
compare() {
  local name=$1 emulator=${2:-}
  local run_status=0
  run "$name" $emulator || run_status=$?
  if [ "$run_status" -ne 0 ]; then
    results+=("FAIL $name: the run's own checks failed, status $run_status ($dir/$name/digests.txt)")
    failed=1
  elif ! diff -q "$reference" "$dir/$name/digests.txt" >/dev/null; then
    local differ
    differ=$(diff "$reference" "$dir/$name/digests.txt" | grep -c '^>')
    results+=("FAIL $name: $differ of $cases lines differ from x86-64 (diff $reference $dir/$name/digests.txt)")
    failed=1
  else
    results+=("PASS $name: $cases lines equal to x86-64's${emulator:+ (under $emulator)}")
  fi
}

# x86-64 itself at the other optimisation levels, and with clang.
if [ ${#wanted[@]} -eq 0 ]; then
  variants=("gcc gcc g++")
  command -v clang++ >/dev/null && variants+=("clang clang clang++")
  for variant in "${variants[@]}"; do
    read -r label cc cxx <<<"$variant"
    for level in -O0 -O1 -O2 -O3 -Os; do
      name=x86-64-$label$level
      [ "$name" = x86-64-gcc-O3 ] && continue   # the reference
      if build "$name" "$cc" "$cxx" "$level"; then
        compare "$name"
      else
        results+=("FAIL $name: build failed ($dir/$name/build.log)")
        failed=1
      fi
    done
  done
fi

for entry in "${selected[@]}"; do
  read -r name triplet qemu package <<<"$entry"
  emulator=
  if [ "$name" = i686 ]; then
    emulator=""   # x86-64 runs it natively
  elif command -v "qemu-$qemu-static" >/dev/null; then
    emulator=qemu-$qemu-static
  elif command -v "qemu-$qemu" >/dev/null; then
    emulator=qemu-$qemu
  else
    results+=("UNAVAILABLE $name (no qemu-$qemu-static or qemu-$qemu: qemu-user-static)")
    continue
  fi
  if ! command -v "$triplet-g++" >/dev/null; then
    results+=("UNAVAILABLE $name (no $triplet-g++: $package)")
    continue
  fi
  if ! build "$name" "$triplet-gcc" "$triplet-g++"; then
    results+=("FAIL $name: build failed ($dir/$name/build.log)")
    failed=1
    continue
  fi
  compare "$name" $emulator
done

printf '%s\n' "${results[@]}"
exit "$failed"
