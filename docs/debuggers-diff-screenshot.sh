#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes the pictures of the debugger commands' -d and -f, each in a real
# terminal emulator (xterm, on a virtual X server), captured from the
# screen: docs/gdb-changes.png, a struct at two stops of gdb with what
# changed between them marked, and docs/gdb-file.png, a file's bytes read
# as an array of that struct by one shell command, with no process. Rerun
# it after a change that shows; the tests do not run it.
#
#   docs/debuggers-diff-screenshot.sh [OUTPUT-DIRECTORY]
#
# Installs with apt-get what it needs and lacks: Xvfb, xterm, ImageMagick,
# the X utilities, the DejaVu fonts, gdb and a C compiler.
set -euo pipefail
cd "$(dirname "$0")/.."
outdir=${1:-docs}
mkdir -p "$outdir"
outdir=$(cd "$outdir" && pwd)

scripts/apt-install.sh xvfb xterm imagemagick x11-utils fonts-dejavu-core gdb gcc
. docs/xterm-shot.sh

build_draw_library
script=$PWD/gdb/scribyte.py

# A game's player record, which changes between two ticks, and a file of
# three such records (and 5 bytes of a fourth) for -f.
cat >"$work/game.c" <<'C'
#include <stdint.h>
#include <string.h>

struct entry {
  uint32_t id;
  uint16_t kind;
  uint8_t level : 5, alive : 1;
  char name[6];
  double score;
};

struct entry player;

void tick(void) {}

int main(void) {
  player.id = 7;
  player.kind = 2;
  player.level = 3;
  player.alive = 1;
  strcpy(player.name, "ada");
  player.score = 10.5;
  tick();
  player.level = 4;
  strcpy(player.name, "ada!");
  player.score = 12.25;
  tick();
  return 0;
}
C
cc -g -O0 -o "$work/game" "$work/game.c"
python3 - "$work/scores.bin" <<'PY'
import struct, sys
entry = struct.Struct("<IHB6s3xd")
with open(sys.argv[1], "wb") as out:
    out.write(entry.pack(1, 2, 3 | 32, b"ada", 10.5))
    out.write(entry.pack(2, 1, 9 | 32, b"grace", 99.0))
    out.write(entry.pack(3, 2, 1, b"linus", -1.0))
    out.write(b"\x04\x00\x00\x00\x01")
PY

# -d at two stops; each command after a prompt, then gdb waits for the
# capture.
cat >"$work/changes.gdb" <<EOF
set pagination off
set confirm off
source $script
break tick
run
shell clear
echo (gdb) scribyte -d player\n
scribyte -d player
continue
echo (gdb) scribyte -d player\n
scribyte -d player
shell touch $work/drawn
EOF
xterm_shot "$outdir/gdb-changes.png" 1200x1000x24 96x34 'scribyte -d in gdb' \
  "$work/drawn" env SCRIBYTE_DRAW_LIBRARY="$library" gdb -q -nx -x "$work/changes.gdb" \
  "$work/game"
kill "$server" 2>/dev/null || true
rm -f "$work/drawn"

# -f as a shell user runs it: one gdb -batch command, no process.
cat >"$work/file.sh" <<EOF
cd "$work"
export SCRIBYTE_DRAW_LIBRARY="$library"
printf '%s\n' "\$ gdb -batch -ex 'set style enabled on' -ex 'scribyte -f scores.bin struct entry[]' ./game"
gdb -q -nx -batch -ex 'source $script' -ex 'set style enabled on' \
  -ex 'scribyte -f scores.bin struct entry[]' ./game
printf '\$ '
touch "$work/drawn"
sleep 60
EOF
xterm_shot "$outdir/gdb-file.png" 1200x700x24 102x18 'scribyte -f in gdb' \
  "$work/drawn" sh "$work/file.sh"
