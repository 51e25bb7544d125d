#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The debugger commands of two source trees, byte for byte: the command
# lines below run in gdb and in LLDB with each tree's gdb/, lldb/ and
# python/, without colour and with it, on the test programs of a build,
# and what the debuggers print must be the same. For a change meant to
# make the commands faster and leave their output as it is.
#
#   bench/debugger_same_bytes.sh BEFORE_TREE AFTER_TREE BUILD
#
# A tree can be made from a commit with
# `git archive COMMIT gdb lldb python | tar -x -C DIR`. BUILD is a build
# folder with the draw library and tests/gdb/gdb_layout and
# tests/changes/changes_program; -d is tried across the programs' stops
# and after writes into their memory. Prints what differs and exits 1
# when anything does.
set -euo pipefail
[ -n "${TRACE:-}" ] && set -x
if [ $# -ne 3 ]; then
  echo "usage: $0 BEFORE_TREE AFTER_TREE BUILD" >&2
  exit 2
fi
before=$(realpath "$1") after=$(realpath "$2") build=$(realpath "$3")
export SCRIBYTE_DRAW_LIBRARY=$build/libscribyte-draw.so.1
export PYTHONPATH=/usr/lib/llvm-14/lib/python3.11/dist-packages:/usr/lib/python3/dist-packages
layout=$build/tests/gdb/gdb_layout changes=$build/tests/changes/changes_program
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

on_layout=(
  'scribyte obj' 'scribyte crowd' 'scribyte -w 8 obj' 'scribyte -w 3 obj'
  'scribyte items' 'scribyte -w 7 items' 'scribyte items[3]@5'
  'scribyte buf 64' 'scribyte -w 1 buf 5' 'scribyte obj.path' 'scribyte obj.w'
  'scribyte -d items' 'set var items[0].id = 99' 'set var items[4095].value = 5'
  'set var items[7].kind = 3' 'scribyte -d items' 'scribyte -w 7 -d items'
  'set var items[100].id = 1' 'scribyte -w 7 -d items' 'scribyte -d obj'
  'set var obj.level = 3' 'set var obj.path[1].y = 9' 'scribyte -d obj'
  'scribyte -d buf 64' 'set var buf[3] = 1' 'set var buf[63] = 1'
  'scribyte -d buf 64')
# A field changed in more elements than the legend lists.
for n in 20 21 22 23 24 25 26 27 28 29 30; do
  on_layout+=("set var items[$n].kind = 6")
done
on_layout+=('scribyte -d items' 'scribyte -w 32 -d items')
on_changes=(
  'scribyte -d rec' 'scribyte -d buf 40' 'scribyte -w 5 -d rec' continue
  'scribyte -d rec' 'scribyte -d buf 40' 'scribyte -w 5 -d rec' continue
  'scribyte -d rec')

# gdb in a pipe draws no colour, and the commands before the colour
# setting have no other way to ask for it: their _colour() is replaced.
run_gdb() { # TREE COLOUR PROGRAM COMMAND...
  local tree=$1 colour=$2 program=$3 arguments=()
  shift 3
  for command in "$@"; do arguments+=(-ex "$command"); done
  gdb -q -nx -batch -ex "source $tree/gdb/scribyte.py" \
    -ex "python _colour = lambda: $colour" -ex 'break stop_here' -ex run \
    -ex up "${arguments[@]}" "$program" 2>&1 |
    grep -v '^\[Inferior\|^\[Thread\|^Using host\|process [0-9]'
}
run_lldb() { # TREE COLOUR PROGRAM COMMAND...
  local tree=$1 colour=$2 program=$3 arguments=()
  shift 3
  for command in "$@"; do
    case $command in *@*) continue ;; esac  # gdb's ARRAY@COUNT alone
    arguments+=(-o "${command/set var /expr }")
  done
  lldb --no-lldbinit -b -o "settings set use-color $colour" \
    -o "command script import $tree/lldb/scribyte_lldb.py" -o 'b stop_here' \
    -o run -o up "${arguments[@]}" "$program" 2>&1 |
    grep -v '^Process [0-9]\|command script import'
}

differ=0
for debugger in gdb lldb; do
  for colour in False True; do
    for side in before after; do
      tree=$before
      [ $side = after ] && tree=$after
      lower=$(echo $colour | tr A-Z a-z)
      [ $debugger = gdb ] && lower=$colour
      {
        "run_$debugger" "$tree" "$lower" "$layout" "${on_layout[@]}"
        "run_$debugger" "$tree" "$lower" "$changes" "${on_changes[@]}"
      } > "$tmp/$side"
    done
    if cmp -s "$tmp/before" "$tmp/after"; then
      echo "$debugger, colour $colour: the same $(wc -c < "$tmp/after") bytes"
    else
      echo "$debugger, colour $colour: they differ"
      diff "$tmp/before" "$tmp/after" | head -20 || true
      differ=1
    fi
  done
done
exit $differ
