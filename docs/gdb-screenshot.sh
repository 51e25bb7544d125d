#!/usr/bin/env bash
# Makes docs/gdb.png: the gdb command `scribyte` showing a struct's bytes
# field by field, and plain memory, in a real terminal emulator (xterm, on
# a virtual X server), captured from the screen. Rerun it after a change
# that shows; the tests do not run it.
#
#   docs/gdb-screenshot.sh [OUTPUT.png]
#
# Installs with apt-get what it needs and lacks: Xvfb, xterm, ImageMagick,
# the X utilities, the DejaVu fonts, gdb and a C compiler.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs/gdb.png}

scripts/apt-install.sh xvfb xterm imagemagick x11-utils fonts-dejavu-core gdb gcc
. docs/xterm-shot.sh

build=build/docs
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DSCRIBYTE_BUILD_TESTS=OFF \
  -DSCRIBYTE_BUILD_BENCH=OFF -DSCRIBYTE_BUILD_EXAMPLES=OFF \
  -DSCRIBYTE_BUILD_TOOLS=OFF >/dev/null
cmake --build "$build" --target scribyte >/dev/null
library=$PWD/$build/libscribyte.so.1
script=$PWD/gdb/scribyte.py

# A message with a packed header of bit-fields, a hole, a union and an
# array of structs.
cat >"$work/message.c" <<'C'
#include <stdint.h>
#include <string.h>

struct header {
  uint8_t version : 4, words : 4;
  uint8_t flags;
  uint16_t length;
};

struct message {
  struct header head;
  char kind;
  uint32_t sequence;
  union { uint32_t word; uint8_t bytes[2]; } body;
  struct { int16_t x, y; } points[2];
  double stamp;
};

struct message msg;
char raw[24] = "GET /index.html HTTP/1.1";

int main(void) {
  msg.head.version = 4;
  msg.head.words = 5;
  msg.head.flags = 0x40;
  msg.head.length = 40;
  msg.kind = 'M';
  msg.sequence = 0x01020304;
  msg.body.word = 0xcafe;
  msg.points[0].x = -1;
  msg.points[1].y = 7;
  msg.stamp = 1.5;
  return msg.kind;
}
C
cc -g -O0 -o "$work/message" "$work/message.c"

# The commands shown, each after a prompt; then gdb waits for the capture.
cat >"$work/show.gdb" <<EOF2
set pagination off
set confirm off
source $script
break 31
run
shell clear
echo (gdb) scribyte msg\n
scribyte msg
echo (gdb) scribyte -w 8 raw sizeof(raw)\n
scribyte -w 8 raw sizeof(raw)
shell touch $work/drawn
EOF2

xterm_shot "$out" 1000x900x24 84x25 'scribyte in gdb' "$work/drawn" \
  env SCRIBYTE_LIBRARY="$library" gdb -q -nx -x "$work/show.gdb" "$work/message"
