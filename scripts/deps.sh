#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs with apt-get, in one `apt-get install`, whatever the whole test
# run (scripts/test.sh) needs that this machine lacks. A C and C++
# compiler, CMake and git are taken as given; everything else is listed
# here, and only here.
#
# As root it installs; as another user through sudo where there is one.
# Without either it installs nothing: it names what is missing in one line
# (with the command for root) and exits 1.
#
#   scripts/deps.sh [--quick]
#
# --quick: only what the main stage needs (scripts/test.sh --quick), not
# clang nor the 32-bit stage's packages and architecture.
set -euo pipefail
quick=0
case ${1:-} in
  --quick) quick=1 ;;
  "") ;;
  *) echo "usage: $0 [--quick]" >&2; exit 2 ;;
esac

packages=(
  libgtest-dev        # GoogleTest: every test program
  libbenchmark-dev    # Google Benchmark: the benchmark and its input check
  libvterm-dev        # libvterm: the screen tests draw into a terminal emulator
  libffi-dev          # libffi: the run-time change list of the tests and the benchmark
  libdw-dev           # elfutils' libdw: the layout library reads DWARF with it
  pkg-config          # finds libvterm and libffi; the pkg-config install test
  tmux                # a real terminal for the end-to-end tests (tool, gdb)
  less                # the pager of the tool's paging test
  man-db              # man -l renders the tool's manual page in its test,
  groff-base          #   with groff
  gdb                 # the gdb command's tests
  lldb                # the LLDB command's tests (and python3-lldb-N, below)
  python3-minimal     # python3 for the Python module's tests, with the rest
  libpython3-stdlib   #   of its standard library (ctypes, unittest)
  python3-venv        # venv and pip: the Python package installed into a venv
  python3-nbconvert   # nbconvert and the IPython kernel, for the notebook test of
  python3-ipykernel   #   the Python module's view only (on a Debian 12 with python3:
                      #   54 packages, 6.7 MB to download, 33 MiB installed)
  chromium            # headless Chromium: the browser test of the HTML form (large:
                      #   with its libraries about 125 MB to download, 405 MB installed)
  chromium-sandbox    #   with its setuid sandbox, for a user who may not make user
                      #   namespaces (in a chroot, say): without it Chromium will not
                      #   start for anyone but root, who runs it with --no-sandbox
)
# The 32-bit stage (x86-64 machines only): Debian's i686 cross compiler and
# the i386 builds of the libraries the tests link, from the i386 foreign
# architecture (`dpkg --add-architecture i386`). Where they cannot be had,
# the rest is installed all the same and the stage says it did not run.
packages_i386=()
if [ "$(uname -m)" = x86_64 ] && [ "$quick" -eq 0 ]; then
  packages_i386=(
    g++-i686-linux-gnu  # the compiler (the libraries' i386 C runtime with it)
    libgtest-dev:i386
    libvterm-dev:i386
    libffi-dev:i386
  )
fi
# And clang with its runtime (libFuzzer, the sanitizers) for the fuzzer:
# `clang` unless a clang is on the PATH, and libclang-rt-N-dev for that
# clang's major version N (only a Recommends of clang, which an install
# without recommends leaves out). LLDB's Python module is python3-lldb-N
# for the lldb-N that the package lldb brings: N is looked up, as each
# Debian release has its own.

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'ok installed'
}

# The runtime archives the fuzzer build links, where clang itself looks
# for them: the folder and the form of name (libclang_rt.NAME-ARCH.a, or
# libclang_rt.NAME.a in a per-target folder) of its builtins archive,
# which it names even before it is installed. (`--print-runtime-dir` may
# name a per-target folder that does not exist while the archives are in
# the older lib/linux.)
clang_runtime_missing() {
  local builtins dir base name
  builtins=$(clang --rtlib=compiler-rt --print-libgcc-file-name 2>/dev/null) &&
    [[ $builtins == /*/libclang_rt.builtins* ]] ||
    { echo "clang's runtime folder (clang --rtlib=compiler-rt --print-libgcc-file-name)"; return; }
  dir=${builtins%/*} base=${builtins##*/}
  for name in fuzzer asan ubsan_standalone; do
    [ -f "$dir/${base/builtins/$name}" ] || echo "$dir/${base/builtins/$name}"
  done
}

# depends_version PACKAGE: N of the PACKAGE-N that PACKAGE depends on (the
# package lldb on lldb-19, say): the installed package's, else the one
# apt-get would install. Prints nothing when neither knows.
depends_version() {
  local version=
  if installed "$1"; then
    version=$(dpkg-query -W -f='${Depends}' "$1" 2>/dev/null | tr ',|' '\n\n' |
      sed -n "s/^ *$1-\([0-9][0-9]*\)\( .*\)\{0,1\}$/\1/p" | head -n 1)
  fi
  [ -n "$version" ] || version=$(apt-cache depends "$1" 2>/dev/null |
    sed -n "s/^ *Depends: $1-\([0-9][0-9]*\)$/\1/p" | head -n 1)
  echo "$version"
}

if ! command -v dpkg-query >/dev/null || ! command -v apt-get >/dev/null; then
  echo "deps.sh: no apt-get here; the tests need what these Debian packages" \
       "hold: ${packages[*]} ${packages_i386[*]} clang libclang-rt-N-dev" >&2
  exit 0
fi

missing=()
for package in "${packages[@]}"; do
  installed "$package" || missing+=("$package")
done
missing_i386=()
for package in "${packages_i386[@]}"; do
  installed "$package" || missing_i386+=("$package")
done
clang_version=
if [ "$quick" -eq 1 ]; then
  :  # no fuzzer stage
elif command -v clang >/dev/null; then
  clang_version=$(clang --version | sed -n 's/.*clang version \([0-9][0-9]*\).*/\1/p' | head -n 1)
  if [ -n "$(clang_runtime_missing)" ] && ! installed "libclang-rt-$clang_version-dev"; then
    missing+=("libclang-rt-$clang_version-dev")
  fi
else
  missing+=(clang)
fi
# LLDB's Python module for an lldb already installed; for one to come, it
# is looked up once the package lists are fresh.
lldb_version=
if installed lldb; then
  lldb_version=$(depends_version lldb)
  if [ -n "$lldb_version" ] && ! installed "python3-lldb-$lldb_version"; then
    missing+=("python3-lldb-$lldb_version")
  fi
fi
i386_enabled() {
  [ "$(dpkg --print-architecture 2>/dev/null)" = i386 ] ||
    dpkg --print-foreign-architectures 2>/dev/null | grep -qx i386
}

# The packages that go with clang and lldb when they are to be installed
# too: their versions as the package lists name them, N where they do not.
companions() {
  if [ -z "$clang_version" ] && [ "$quick" -eq 0 ]; then
    clang_version=$(depends_version clang)
    missing+=("libclang-rt-${clang_version:-N}-dev")
  fi
  if ! installed lldb; then
    lldb_version=$(depends_version lldb)
    missing+=("python3-lldb-${lldb_version:-N}")
  fi
}

if [ ${#missing[@]} -gt 0 ] || [ ${#missing_i386[@]} -gt 0 ]; then
  sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
      # Nothing can be installed from here: say what root must install.
      companions
      all=("${missing[@]}" "${missing_i386[@]}")
      command=""
      if [ ${#missing_i386[@]} -gt 0 ] && ! i386_enabled; then
        command="dpkg --add-architecture i386 && apt-get update && "
      fi
      echo "deps.sh: missing packages: ${all[*]}; as root:" \
           "${command}apt-get install --no-install-recommends ${all[*]}" >&2
      exit 1
    fi
    sudo=(sudo)
  fi
  if [ ${#missing_i386[@]} -gt 0 ] && ! i386_enabled; then
    "${sudo[@]}" dpkg --add-architecture i386
  fi
  "${sudo[@]}" apt-get update -qq
  companions
  if { [ -z "$clang_version" ] && [ "$quick" -eq 0 ]; } ||
     { ! installed lldb && [ -z "$lldb_version" ]; }; then
    echo "deps.sh: apt-cache names no clang-N or lldb-N for the package clang or lldb" >&2
    exit 1
  fi
  install() {
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
      --no-install-recommends "$@" >/dev/null
  }
  if [ ${#missing[@]} -gt 0 ]; then
    echo "deps.sh: installing ${missing[*]}"
    install "${missing[@]}"
  fi
  if [ ${#missing_i386[@]} -gt 0 ]; then
    echo "deps.sh: installing, for the 32-bit stage, ${missing_i386[*]}"
    install "${missing_i386[@]}" ||
      echo "deps.sh: ${missing_i386[*]} could not be installed: the 32-bit stage will not run" >&2
  fi
fi

[ "$quick" -eq 0 ] || exit 0
absent=$(clang_runtime_missing)
if [ -n "$absent" ]; then
  echo "deps.sh: clang $clang_version's runtime (Debian: libclang-rt-$clang_version-dev)" \
       "lacks" $absent >&2
  exit 1
fi
