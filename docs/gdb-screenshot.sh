#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes docs/gdb.png: the gdb command `scribyte` showing a struct's bytes
# field by field, in colour, with its padding and the legend of its fields,
# in a real terminal emulator (xterm, on a virtual X server), captured from
# the screen. docs/lldb-screenshot.sh shows the same object in LLDB. Rerun
# it after a change that shows; the tests do not run it.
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

# The draw library the command loads, and the tests' program: a struct with
# a hole, a nested struct, bit-fields, a union and an array of structs.
build_draw_library
cc -std=c99 -g -O0 -o "$work/layout" tests/gdb/layout.c

# The command shown after a prompt; then gdb waits at its own prompt for
# the capture.
cat >"$work/show.gdb" <<EOF2
set pagination off
set confirm off
source $PWD/gdb/scribyte.py
break stop_here
run
shell clear
echo (gdb) scribyte obj\n
scribyte obj
shell touch $work/drawn
EOF2

xterm_shot "$out" 1000x900x24 84x25 'scribyte in gdb' "$work/drawn" \
  env SCRIBYTE_DRAW_LIBRARY="$library" gdb -q -nx -x "$work/show.gdb" "$work/layout"
