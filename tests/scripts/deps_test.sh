#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# scripts/test.sh, scripts/deps.sh and scripts/apt-install.sh for a user
# who is not root, in a made-up machine: a PATH of stand-ins for id,
# dpkg, dpkg-query, apt-get, apt-cache, clang, sudo, cmake and ctest that say
# what each case needs and write down how they were called. Nothing is
# installed and nothing is built.
#
#   deps_test.sh SOURCE_DIR
set -uo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0 passed=0

fail() {
  echo "FAIL $case_name: $*"
  echo "--- output:"; cat "$work/out"
  echo "--- calls:"; cat "$work/calls" 2>/dev/null
  case_failed=1
}

# The machine's own tools the scripts use, and nothing else of it.
real=$work/real
mkdir -p "$real"
for tool in bash env sed grep head tail cat dirname tr nproc sort comm find mkdir rm tee touch; do
  ln -s "$(command -v "$tool")" "$real/$tool"
done

# Clang's runtime, all there, in the two layouts: lib/linux with the
# architecture in each name, and a per-target folder without it.
mkdir -p "$work/clang-rt/linux" "$work/clang-rt/x86_64-pc-linux-gnu"
for name in builtins fuzzer asan ubsan_standalone; do
  touch "$work/clang-rt/linux/libclang_rt.$name-x86_64.a"
  touch "$work/clang-rt/x86_64-pc-linux-gnu/libclang_rt.$name.a"
done

# make_fakes DIR: the stand-ins, driven by the FAKE_* variables.
make_fakes() {
  local dir=$1
  mkdir -p "$dir"
  cat >"$dir/id" <<'EOF'
#!/bin/bash
[ "$1" = -u ] && { echo "$FAKE_UID"; exit 0; }
exit 1
EOF
  cat >"$dir/uname" <<'EOF'
#!/bin/bash
echo x86_64
EOF
  # The packages' dependencies come from $FAKE_DEPENDS: lines
  # "PACKAGE: DEPENDS" (what dpkg-query's ${Depends} gives).
  cat >"$dir/dpkg-query" <<'EOF'
#!/bin/bash
package=${!#}
grep -qxF "$package" "$FAKE_INSTALLED" || exit 1
case $* in
  *'${Depends}'*) sed -n "s/^$package: //p" "$FAKE_DEPENDS" ;;
  *) echo "install ok installed" ;;
esac
EOF
  cat >"$dir/dpkg" <<'EOF'
#!/bin/bash
echo "dpkg $*" >>"$FAKE_CALLS"
case $1 in
  --print-architecture) echo amd64 ;;
  --print-foreign-architectures) [ -n "${FAKE_I386:-}" ] && echo i386 ;;
esac
exit 0
EOF
  cat >"$dir/apt-get" <<'EOF'
#!/bin/bash
echo "apt-get $*" >>"$FAKE_CALLS"
[ -n "${FAKE_NO_I386_ARCHIVE:-}" ] && [[ "$*" == *:i386* ]] && exit 100
exit 0
EOF
  cat >"$dir/apt-cache" <<'EOF'
#!/bin/bash
if [ "$1" = depends ]; then
  echo "$2"
  sed -n "s/^$2: \([^ ,]*\).*/  Depends: \1/p" "$FAKE_DEPENDS"
fi
exit 0
EOF
  cat >"$dir/cmake" <<'EOF'
#!/bin/bash
echo "cmake $*" >>"$FAKE_CALLS"
[ -n "${FAKE_BUILDS:-}" ] || exit 1
while [ $# -gt 0 ]; do
  [ "$1" = -B ] && mkdir -p "$2"
  shift
done
exit 0
EOF
  cat >"$dir/ctest" <<'EOF'
#!/bin/bash
echo "ctest $*" >>"$FAKE_CALLS"
# The main stage's tests leave a tmux socket behind.
if [ -n "${FAKE_LEAK:-}" ] && [ "$2" = build/test ]; then
  mkdir -p "$TMUX_TMPDIR/tmux-$FAKE_UID"
  touch "$TMUX_TMPDIR/tmux-$FAKE_UID/default-$$"
fi
echo "100% tests passed, 0 tests failed out of 3"
EOF
  printf '#!/bin/bash\nexit 1\n' >"$dir/i686-linux-gnu-g++"
  chmod +x "$dir"/*
}
make_fakes "$work/fake"
# Clang names its builtins archive in \$FAKE_CLANG_RT, and a per-target
# runtime folder that does not exist (as Debian 13's clang 19 does).
cat >"$work/clang" <<EOF
#!/bin/bash
case "\$*" in
  --version) echo "Debian clang version 14.0.6" ;;
  --print-runtime-dir) echo "$work/clang-rt/lib/x86_64-unknown-linux-gnu" ;;
  "--rtlib=compiler-rt --print-libgcc-file-name") echo "\$FAKE_CLANG_RT" ;;
  *) exit 1 ;;
esac
EOF
cat >"$work/sudo" <<'EOF'
#!/bin/bash
echo "sudo $*" >>"$FAKE_CALLS"
exec "$@"
EOF
chmod +x "$work/clang" "$work/sudo"

# Every package deps.sh lists, read from its lists, so that a package
# added there is "installed" here too.
# With them the versioned packages deps.sh looks up: those of the clang
# and the lldb that $work/depends names.
everything=$(sed -n -e '/^packages=(/,/^)/p' -e '/^  packages_i386=(/,/^  )/p' \
    "$source_dir/scripts/deps.sh" | sed -e 's/#.*//' -e '/=(/d' -e '/^ *)/d' | tr -s ' \n' '  ')
everything="$everything libclang-rt-14-dev python3-lldb-16"
printf '%s\n' "clang: clang-14 (>= 14~)" "lldb: lldb-16 (>= 16~)" >"$work/depends"

# A case: NAME, then the variables for the stand-ins and the check, then
# the command:
#   uid       the user's id
#   absent    packages not installed, of everything above
#   tools     extra stand-ins on the PATH: clang, sudo (space-separated)
#   i386      "yes" when the i386 architecture is already enabled
#   archive   "no-i386" when the archive has no i386 packages
run_case() {
  case_name=$1 uid=$2 absent=$3 tools=$4 i386=$5 archive=$6
  shift 6
  run_dir=${run_dir:-$source_dir}
  local bin=$work/bin
  rm -rf "$bin" && mkdir -p "$bin"
  cp -a "$work/fake/." "$bin/"
  for tool in $tools; do ln -sf "$work/$tool" "$bin/$tool"; done
  : >"$work/calls"
  tr ' ' '\n' <<<"$everything" | grep -v '^$' | grep -vxF -f <(tr ' ' '\n' <<<"$absent" | grep -v '^$'; echo '#none') \
    >"$work/installed"
  local status=0
  (cd "$run_dir" && env -i HOME="$work" PATH="$bin:$real" FAKE_UID="$uid" \
     FAKE_DEPENDS="${depends:-$work/depends}" \
     FAKE_CLANG_RT="${clang_rt:-$work/clang-rt/linux/libclang_rt.builtins-x86_64.a}" \
     TMUX_TMPDIR="$work/tmux" FAKE_BUILDS="${builds:-}" FAKE_LEAK="${leak:-}" \
     FAKE_INSTALLED="$work/installed" FAKE_CALLS="$work/calls" \
     FAKE_I386="${i386/no/}" FAKE_NO_I386_ARCHIVE="${archive/yes/}" \
     bash "$@") >"$work/out" 2>&1 </dev/null || status=$?
  echo "$status" >"$work/status"
}

status() { cat "$work/status"; }
output_has() { grep -qF -- "$1" "$work/out"; }
called() { grep -qF -- "$1" "$work/calls"; }
check() {
  case_failed=0
  "$@"
  if [ "$case_failed" -eq 0 ]; then passed=$((passed + 1)); else failures=$((failures + 1)); fi
}

# An ordinary user without sudo, two packages missing, one of them i386
# and the architecture not yet enabled: one line names both with root's
# command, nothing is installed, nothing is built, the status is non-zero.
case_user_missing() {
  run_case user-missing 1000 "tmux libvterm-dev:i386" clang no yes scripts/test.sh
  [ "$(status)" -ne 0 ] || fail "exit status 0"
  output_has "sudo: command not found" && fail "ran sudo"
  local line
  line=$(grep 'missing packages:' "$work/out")
  [ "$(grep -c 'missing packages:' "$work/out")" -eq 1 ] || fail "not one line naming them"
  [[ $line == *"missing packages: tmux libvterm-dev:i386;"* ]] || fail "the line does not name both: $line"
  [[ $line == *"dpkg --add-architecture i386 && apt-get update && apt-get install --no-install-recommends tmux libvterm-dev:i386"* ]] ||
    fail "the line does not give root's command: $line"
  called apt-get && fail "apt-get was run"
  called "dpkg --add" && fail "dpkg --add-architecture was run"
  called cmake && fail "a build was started"
  output_has "FAILED:" || fail "no FAILED line"
}

# The same user with the i386 architecture already there: root's command
# is apt-get alone.
case_user_missing_i386_enabled() {
  run_case user-missing-i386-enabled 1000 "libffi-dev:i386" clang yes yes scripts/deps.sh
  [ "$(status)" -eq 1 ] || fail "exit status $(status), not 1"
  output_has "missing packages: libffi-dev:i386; as root: apt-get install --no-install-recommends libffi-dev:i386" ||
    fail "not the one package with apt-get alone"
}

# Without clang: the line names clang and the runtime of the clang the
# package would bring (apt-cache's clang-N).
case_user_without_clang() {
  run_case user-without-clang 1000 "" "" no yes scripts/deps.sh
  [ "$(status)" -eq 1 ] || fail "exit status $(status), not 1"
  output_has "missing packages: clang libclang-rt-14-dev;" || fail "clang and its runtime not named"
}

# Nothing missing: deps.sh says nothing and succeeds, and test.sh goes on
# to build (the stand-in cmake fails every stage at once).
case_user_nothing_missing() {
  run_case user-nothing-missing 1000 "" clang no yes scripts/test.sh
  [ "$(status)" -ne 0 ] || fail "a run whose builds all failed passed"
  called apt-get && fail "apt-get was run"
  called "cmake -S . -B build/test" || fail "the main build was not configured"
  called "cmake -S . -B build/i686-test --toolchain cmake/i686-linux-gnu.cmake" ||
    fail "the i686 build was not configured"
  output_has "FAILED: main: configure failed" || fail "no summary of the stages"
}

# Builds that succeed and tests that pass, in a copy of the scripts (the
# stages write their logs into its build folder): a stage whose tests
# leave a tmux socket in this user's folder of them fails and names it;
# the others pass.
case_socket_left() {
  local copy=$work/copy
  rm -rf "$copy" "$work/tmux" && mkdir -p "$copy"
  cp -a "$source_dir/scripts" "$copy/"
  # One socket there before the run is not the run's.
  mkdir -p "$work/tmux/tmux-1000" && touch "$work/tmux/tmux-1000/older"
  run_dir=$copy builds=1 leak=1 run_case socket-left 1000 "" clang no yes scripts/test.sh
  [ "$(status)" -ne 0 ] || fail "passed with a socket left"
  local summary
  summary=$(grep '^FAILED: ' "$work/out")
  [[ $summary == *"3 main, main left tmux sockets in $work/tmux/tmux-1000: default-"* ]] ||
    fail "the main stage does not name the socket: $summary"
  [[ $summary == *older* ]] && fail "names the socket from before the run"
  [[ $summary == *"3 sanitized, 3 i686, 3 thread, "* ]] || fail "not the other stages passing: $summary"
  run_dir=$copy builds=1 run_case socket-not-left 1000 "" clang no yes scripts/test.sh
  grep -q "left tmux sockets" "$work/out" && fail "a socket reported where none was left"
}

# An ordinary user with sudo: everything through sudo, the architecture
# enabled before the lists are updated.
case_user_with_sudo() {
  run_case user-with-sudo 1000 "gdb libgtest-dev:i386" "clang sudo" no yes scripts/deps.sh
  [ "$(status)" -eq 0 ] || fail "exit status $(status)"
  called "sudo dpkg --add-architecture i386" || fail "i386 not enabled through sudo"
  called "sudo apt-get update" || fail "no update through sudo"
  grep -q "^sudo env DEBIAN_FRONTEND=noninteractive apt-get install .* gdb$" "$work/calls" ||
    fail "gdb not installed through sudo"
  grep -q "^sudo env DEBIAN_FRONTEND=noninteractive apt-get install .* libgtest-dev:i386$" "$work/calls" ||
    fail "libgtest-dev:i386 not installed through sudo"
}

# Root: apt-get itself, no sudo (there is none).
case_root() {
  run_case root 0 "less" clang yes yes scripts/deps.sh
  [ "$(status)" -eq 0 ] || fail "exit status $(status)"
  grep -q "^apt-get install .* less$" "$work/calls" || fail "less not installed by apt-get"
  called "dpkg --add" && fail "enabled i386, which was there"
  output_has "sudo" && fail "mentions sudo"
}

# Root, and an archive without i386 packages: the rest is installed, and
# deps.sh says the 32-bit stage will not run instead of failing.
case_root_no_i386_archive() {
  run_case root-no-i386-archive 0 "tmux libffi-dev:i386" clang no no-i386 scripts/deps.sh
  [ "$(status)" -eq 0 ] || fail "exit status $(status)"
  grep -q "^apt-get install .* tmux$" "$work/calls" || fail "tmux not installed"
  output_has "libffi-dev:i386 could not be installed: the 32-bit stage will not run" ||
    fail "does not say the 32-bit stage will not run"
}

# apt-install.sh, which the benchmark scripts use, for a user without sudo.
case_apt_install_user() {
  run_case apt-install-user 1000 "less" "" no yes scripts/apt-install.sh less gdb
  [ "$(status)" -eq 1 ] || fail "exit status $(status), not 1"
  output_has "missing packages: less; as root: apt-get install --no-install-recommends less" ||
    fail "the missing package not named"
  called apt-get && fail "apt-get was run"
}

# Clang's runtime where clang finds it, in either layout, whatever
# --print-runtime-dir names: nothing to install, nothing said.
case_clang_runtime_found() {
  local layout
  for layout in linux/libclang_rt.builtins-x86_64.a x86_64-pc-linux-gnu/libclang_rt.builtins.a; do
    clang_rt=$work/clang-rt/$layout run_case "clang-runtime-in-${layout%%/*}" 0 "" clang yes yes scripts/deps.sh
    [ "$(status)" -eq 0 ] || fail "exit status $(status) with the runtime in ${layout%%/*}"
    called apt-get && fail "apt-get was run with the runtime in ${layout%%/*}"
    output_has "lacks" && fail "a runtime archive said to be missing in ${layout%%/*}"
  done
}

# Clang's folder without libFuzzer: libclang-rt-N-dev for that clang is
# installed, and an archive still missing after it is named.
case_clang_runtime_missing() {
  mkdir -p "$work/bare-rt" && touch "$work/bare-rt/libclang_rt.builtins-x86_64.a"
  clang_rt=$work/bare-rt/libclang_rt.builtins-x86_64.a \
    run_case clang-runtime-missing 0 "libclang-rt-14-dev" clang yes yes scripts/deps.sh
  [ "$(status)" -eq 1 ] || fail "exit status $(status), not 1"
  grep -q "^apt-get install .* libclang-rt-14-dev$" "$work/calls" ||
    fail "libclang-rt-14-dev not installed"
  output_has "lacks $work/bare-rt/libclang_rt.fuzzer-x86_64.a" ||
    fail "the missing libFuzzer archive not named"
}

# LLDB's Python module: python3-lldb-N for the lldb-N that the package lldb
# depends on, installed (dpkg's N) or to come (apt-cache's). Each case:
# name, uid, absent packages, the tools, the packages of the one install
# (or of root's command, for a user without sudo).
case_lldb_python() {
  local name uid absent tools want
  while IFS='|' read -r name uid absent tools want; do
    run_case "lldb-python-$name" "$uid" "$absent" "$tools" yes yes scripts/deps.sh
    if [ "$uid" -eq 0 ]; then
      [ "$(status)" -eq 0 ] || fail "$name: exit status $(status)"
      grep -q "^apt-get install -y -qq --no-install-recommends $want$" "$work/calls" ||
        fail "$name: not one install of $want"
    else
      [ "$(status)" -eq 1 ] || fail "$name: exit status $(status), not 1"
      output_has "as root: apt-get install --no-install-recommends $want" ||
        fail "$name: root's command does not name $want"
    fi
  done <<'EOF'
to-come|0|lldb python3-lldb-16|clang|lldb python3-lldb-16
installed|0|python3-lldb-16|clang|python3-lldb-16
user-to-come|1000|lldb python3-lldb-16|clang|lldb python3-lldb-16
EOF
}

# An archive whose lldb names no lldb-N: deps.sh says so and stops.
case_lldb_unknown() {
  printf '%s\n' "clang: clang-14" >"$work/depends-no-lldb"
  depends=$work/depends-no-lldb run_case lldb-unknown 0 "lldb python3-lldb-16" clang yes yes scripts/deps.sh
  [ "$(status)" -eq 1 ] || fail "exit status $(status), not 1"
  output_has "apt-cache names no clang-N or lldb-N" || fail "does not say what it could not find"
  grep -q "^apt-get install" "$work/calls" && fail "installed without the lldb's module"
}

# --quick, for the main stage only: deps.sh leaves out clang and the
# 32-bit stage (nor enables i386), and test.sh builds and runs the main
# stage alone and sums it up; anything else is a usage error.
case_quick() {
  run_case quick-deps 1000 "tmux libvterm-dev:i386" "" no yes scripts/deps.sh --quick
  [ "$(status)" -eq 1 ] || fail "exit status $(status), not 1"
  output_has "missing packages: tmux; as root: apt-get install --no-install-recommends tmux" ||
    fail "not tmux alone, with apt-get alone"
  local copy=$work/copy
  rm -rf "$copy" "$work/tmux" && mkdir -p "$copy"
  cp -a "$source_dir/scripts" "$copy/"
  run_dir=$copy builds=1 run_case quick-test 1000 "" "" no yes scripts/test.sh --quick
  [ "$(status)" -eq 0 ] || fail "exit status $(status)"
  called "cmake -S . -B build/test" || fail "the main build was not configured"
  grep -v "build/test" "$work/calls" | grep -q "^c" && fail "more than the main stage was built or run"
  [ "$(tail -n 1 "$work/out")" = "all passed: 3 main" ] ||
    fail "the last line is not the main stage's: $(tail -n 1 "$work/out")"
  run_dir=$copy run_case quick-misspelt 1000 "" "" no yes scripts/test.sh --quik
  [ "$(status)" -eq 2 ] || fail "exit status $(status) for --quik, not 2"
  called cmake && fail "built for --quik"
}

for c in case_user_missing case_user_missing_i386_enabled case_user_without_clang \
         case_user_nothing_missing case_socket_left case_user_with_sudo case_root case_root_no_i386_archive \
         case_apt_install_user case_clang_runtime_found case_clang_runtime_missing \
         case_lldb_python case_lldb_unknown case_quick; do
  check "$c"
done
echo "$passed passed, $failures failed"
[ "$failures" -eq 0 ]
