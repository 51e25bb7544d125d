#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# libscribyte-layout.so.1 as the dynamic loader sees it: its soname and
# links, exactly the functions its header declares exported, each in the
# version node SCRIBYTE_LAYOUT_1.0, only libdw, libelf, the C++ runtime
# and the C library needed, no text relocations.
#   check_elf.sh FILE HEADER
set -uo pipefail
so="$1"
header="$2"
file=$(basename "$so")
dir=$(dirname "$so")
failures=0
fail() { echo "FAIL: $file: $*"; failures=$((failures + 1)); }

[ "$file" = libscribyte-layout.so.1.0.0 ] || [[ "$file" =~ ^libscribyte-layout\.so\.1\.[0-9]+\.[0-9]+$ ]] ||
  fail "file is $file, not libscribyte-layout.so.1.x.y"
[ "$(readlink "$dir/libscribyte-layout.so.1")" = "$file" ] ||
  fail "libscribyte-layout.so.1 does not link to $file"
[ "$(readlink "$dir/libscribyte-layout.so")" = libscribyte-layout.so.1 ] ||
  fail "libscribyte-layout.so does not link to libscribyte-layout.so.1"

dynamic=$(readelf -d "$so")
soname=$(sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p' <<<"$dynamic")
[ "$soname" = libscribyte-layout.so.1 ] || fail "soname is '$soname'"
grep -qE '\(TEXTREL\)' <<<"$dynamic" && fail "has text relocations"
allowed=" libdw.so.1 libelf.so.1 libstdc++.so.6 libm.so.6 libgcc_s.so.1 libc.so.6 "
for lib in $(sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' <<<"$dynamic"); do
  [[ "$allowed" == *" $lib "* ]] || fail "needs $lib"
done

want=$(grep 'SCRIBYTE_LAYOUT_API' "$header" | grep -v '#define' |
  grep -o 'scribyte_[a-z_]*(' | tr -d '(' | sort | tr '\n' ' ')
[ -n "$want" ] || fail "no functions found in $header"
symbols=$(readelf --dyn-syms -W "$so" | awk '$7 != "UND" && $7 != "ABS" && $5 == "GLOBAL" {print $4, $8}')
exported=$(awk '{sub(/@.*/, "", $2); print $2}' <<<"$symbols" | sort | tr '\n' ' ')
[ "$exported" = "$want" ] || fail "exports '$exported', not '$want'"
while read -r kind name; do
  [ -n "$name" ] || continue
  case "$name" in
    *@@SCRIBYTE_LAYOUT_1.0) ;;
    *) fail "$name is not in the version node SCRIBYTE_LAYOUT_1.0" ;;
  esac
  [ "$kind" = FUNC ] || fail "$name is not a function ($kind)"
done <<<"$symbols"

if [ "$failures" -eq 0 ]; then
  echo "ok: $so exports only the functions of $(basename "$header"), in SCRIBYTE_LAYOUT_1.0"
fi
exit $((failures > 0))
