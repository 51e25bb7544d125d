#!/usr/bin/env bash
# The shared object as the dynamic loader sees it: its soname and links,
# one exported symbol, only the C library needed, no text relocations, no
# initialisation code and no use of the C++ runtime or the heap.
set -uo pipefail
so="$1"            # the real file, libscribyte.so.1.0.0
dir=$(dirname "$so")
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

[ "$(basename "$so")" = libscribyte.so.1.0.0 ] || fail "file is $(basename "$so")"
[ "$(readlink "$dir/libscribyte.so.1")" = libscribyte.so.1.0.0 ] ||
  fail "libscribyte.so.1 does not link to libscribyte.so.1.0.0"
[ "$(readlink "$dir/libscribyte.so")" = libscribyte.so.1 ] ||
  fail "libscribyte.so does not link to libscribyte.so.1"

dynamic=$(readelf -d "$so")
soname=$(sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p' <<<"$dynamic")
[ "$soname" = libscribyte.so.1 ] || fail "soname is '$soname'"
needed=$(sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' <<<"$dynamic" | tr '\n' ' ')
[ "$needed" = "libc.so.6 " ] || fail "NEEDED is '$needed', not only libc.so.6"
grep -qE '\((TEXTREL)\)|TEXTREL' <<<"$dynamic" && fail "has text relocations"
grep -qE '\((INIT|FINI|INIT_ARRAY|FINI_ARRAY|PREINIT_ARRAY)\)' <<<"$dynamic" &&
  fail "has initialisation or finalisation code"

exported=$(nm -D --defined-only "$so" | awk '{print $3}' | tr '\n' ' ')
[ "$exported" = "scribyte " ] || fail "exports '$exported', not only scribyte"
type=$(nm -D --defined-only "$so" | awk '$3 == "scribyte" {print $2}')
[ "$type" = T ] || fail "scribyte is not a global function (nm type '$type')"

imports=$(nm -D --undefined-only "$so" | awk '{print $2}')
for forbidden in malloc calloc realloc free _Znwm _Znam _ZdlPv __cxa_ _Unwind_ \
                 __gxx_personality; do
  if grep -q "^$forbidden" <<<"$imports"; then
    fail "imports $(grep "^$forbidden" <<<"$imports" | tr '\n' ' ')"
  fi
done

if [ "$failures" -eq 0 ]; then
  echo "ok: $so exports only scribyte and needs only libc.so.6"
fi
exit $((failures > 0))
