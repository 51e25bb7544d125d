#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A shared object of ours as the dynamic loader sees it: its soname and
# links, only its documented functions exported, only the C library
# needed, no text relocations, no initialisation code and no use of the
# C++ runtime or the heap.
#   check_elf.sh FILE [FUNCTION...]
# FILE is the real file (libNAME.so.1.1.0); the functions default to
# scribyte alone. NM names the nm to use (nm).
set -uo pipefail
so="$1"
shift
functions=("$@")
[ ${#functions[@]} -gt 0 ] || functions=(scribyte)
file=$(basename "$so")
base=${file%.so.*}           # libscribyte, libscribyte-draw
real=${file#"$base".so.}     # 1.1.0
major=${real%%.*}
dir=$(dirname "$so")
nm=${NM:-nm}
failures=0
fail() { echo "FAIL: $file: $*"; failures=$((failures + 1)); }

[[ "$real" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "file is $file, not $base.so.MAJOR.MINOR.PATCH"
[ "$(readlink "$dir/$base.so.$major")" = "$file" ] ||
  fail "$base.so.$major does not link to $file"
[ "$(readlink "$dir/$base.so")" = "$base.so.$major" ] ||
  fail "$base.so does not link to $base.so.$major"

dynamic=$(readelf -d "$so")
soname=$(sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p' <<<"$dynamic")
[ "$soname" = "$base.so.$major" ] || fail "soname is '$soname'"
needed=$(sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' <<<"$dynamic" | tr '\n' ' ')
[ "$needed" = "libc.so.6 " ] || fail "NEEDED is '$needed', not only libc.so.6"
grep -qE '\((TEXTREL)\)|TEXTREL' <<<"$dynamic" && fail "has text relocations"
grep -qE '\((INIT|FINI|INIT_ARRAY|FINI_ARRAY|PREINIT_ARRAY)\)' <<<"$dynamic" &&
  fail "has initialisation or finalisation code"

# Symbol versions: the names of the version nodes (absolute symbols) are
# not exports, and an export is named without its version.
defined=$("$nm" -D --defined-only "$so" | awk '$2 != "A" { sub(/@.*/, "", $3); print }')
exported=$(awk '{print $3}' <<<"$defined" | sort | tr '\n' ' ')
want=$(printf '%s\n' "${functions[@]}" | sort | tr '\n' ' ')
[ "$exported" = "$want" ] || fail "exports '$exported', not only '$want'"
for f in "${functions[@]}"; do
  # A function is text (T), or on ppc64 ELFv1 its descriptor in data (D).
  type=$(awk -v f="$f" '$3 == f {print $2}' <<<"$defined")
  case "$type" in
    T | D) ;;
    *) fail "$f is not a global function (nm type '$type')" ;;
  esac
done

imports=$("$nm" -D --undefined-only "$so" | awk '{print $2}')
for forbidden in malloc calloc realloc free _Znwm _Znam _ZdlPv __cxa_ _Unwind_ \
                 __gxx_personality; do
  if grep -q "^$forbidden" <<<"$imports"; then
    fail "imports $(grep "^$forbidden" <<<"$imports" | tr '\n' ' ')"
  fi
done

if [ "$failures" -eq 0 ]; then
  echo "ok: $so exports only ${functions[*]} and needs only libc.so.6"
fi
exit $((failures > 0))
