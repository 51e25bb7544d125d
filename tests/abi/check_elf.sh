#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A shared object of ours as the dynamic loader sees it: its soname and
# links, only its documented functions exported, each in its version node,
# only the C library needed, no text relocations, no initialisation code,
# unwind tables, and no use of the C++ runtime or the heap.
#   check_elf.sh FILE [FUNCTION@NODE...]
# FILE is the real file (libNAME.so.1.1.0); the functions default to
# scribyte@SCRIBYTE_1.0 alone. Each function is exported as the default
# version of its node (FUNCTION@@NODE), and the file defines no node but
# those. VERSION is the project's version (1.1.0; unset: any), NM the nm
# to use (nm).
set -uo pipefail
so="$1"
shift
functions=("$@")
[ ${#functions[@]} -gt 0 ] || functions=(scribyte@SCRIBYTE_1.0)
file=$(basename "$so")
base=${file%.so.*}           # libscribyte, libscribyte-draw
real=${file#"$base".so.}     # 1.1.0
major=${real%%.*}
dir=$(dirname "$so")
nm=${NM:-nm}
failures=0
fail() { echo "FAIL: $file: $*"; failures=$((failures + 1)); }

if [ -n "${VERSION:-}" ]; then
  [ "$real" = "$VERSION" ] || fail "file is $file, not $base.so.$VERSION"
else
  [[ "$real" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "file is $file, not $base.so.MAJOR.MINOR.PATCH"
fi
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
# Unwind tables, and the header through which an unwinder finds them.
grep -qE '^ +GNU_EH_FRAME ' <<<"$(readelf -l -W "$so")" ||
  fail "has no unwind tables (no GNU_EH_FRAME segment)"

# The version nodes the file defines (besides its own name, the base
# entry): those of its functions, none left over.
nodes=$(readelf -V -W "$so" | awk '/Version definition section/ {d = 1; next}
          /^Version (needs|symbols) section/ {d = 0}
          d && /Name:/ && !/BASE/ {for (i = 1; i < NF; i++) if ($i == "Name:") print $(i + 1)}' |
        sort | tr '\n' ' ')
want_nodes=$(printf '%s\n' "${functions[@]}" | sed 's/.*@//' | sort -u | tr '\n' ' ')
[ "$nodes" = "$want_nodes" ] || fail "defines version nodes '$nodes', not '$want_nodes'"
# nm prints a versioned symbol as NAME@@NODE (the default version), and
# each version node as an absolute symbol of its name, left out here.
defined=$("$nm" -D --defined-only --with-symbol-versions "$so" |
          awk -v nodes=" $nodes" '!($2 == "A" && index(nodes, " " $3 " "))')
exported=$(awk '{print $3}' <<<"$defined" | sort | tr '\n' ' ')
want=$(printf '%s\n' "${functions[@]}" | sed 's/@/@@/' | sort | tr '\n' ' ')
[ "$exported" = "$want" ] || fail "exports '$exported', not only '$want'"
for f in "${functions[@]}"; do
  # A function is text (T), or on ppc64 ELFv1 its descriptor in data (D).
  type=$(awk -v f="${f/@/@@}" '$3 == f {print $2}' <<<"$defined")
  case "$type" in
    T | D) ;;
    *) fail "${f%@*} is not a global function (nm type '$type')" ;;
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
