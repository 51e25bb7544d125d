#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A program linked against a library of ours from before its symbols had
# versions still loads and runs against the versioned library.
#   old_binary.sh PROGRAM LIBRARY
# PROGRAM was linked against the unversioned build of LIBRARY's sources;
# it is run with LIBRARY's folder first on the loader's path.
set -uo pipefail
program=$1 library=$2
soname=$(readelf -d "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
dir=$(cd "$(dirname "$library")" && pwd)
failures=0
fail() { echo "FAIL: $(basename "$program"): $*"; failures=$((failures + 1)); }

# The program asks for no version of ours; the library has them.
grep -q 'SCRIBYTE' <<<"$(readelf -V -W "$program")" &&
  fail "asks for a version node of ours: it was not linked against the unversioned library"
grep -q 'Name: SCRIBYTE' <<<"$(readelf -V -W "$library")" ||
  fail "$(basename "$library") defines no version node"

loaded=$(LD_LIBRARY_PATH=$dir ldd "$program" | awk -v s="$soname" '$1 == s {print $3}')
[ "$loaded" = "$dir/$soname" ] || fail "loads $soname from '$loaded', not $dir"
output=$(LD_LIBRARY_PATH=$dir "$program" 2>&1) || fail "failed against the versioned library: $output"

if [ "$failures" -eq 0 ]; then
  echo "ok: $(basename "$program"), linked without versions, runs against $dir/$soname"
fi
exit $((failures > 0))
