#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes docs/lldb.png: the LLDB command `scribyte` showing the same struct
# as docs/gdb.png, field by field in colour, with its padding and the
# legend of its fields, in a real terminal emulator (xterm, on a virtual X
# server), captured from the screen. Rerun it after a change that shows;
# the tests do not run it.
#
#   docs/lldb-screenshot.sh [OUTPUT.png]
#
# Installs with apt-get what it needs and lacks: Xvfb, xterm, ImageMagick,
# the X utilities, the DejaVu fonts, LLDB (with its Python module) and a
# C compiler.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs/lldb.png}

scripts/apt-install.sh xvfb xterm imagemagick x11-utils fonts-dejavu-core \
  lldb gcc
. docs/xterm-shot.sh

# The draw library the command loads, and the tests' program: a struct with
# a hole, a nested struct, bit-fields, a union and an array of structs.
build_draw_library
cc -std=c99 -g -O0 -o "$work/layout" tests/gdb/layout.c

# Some of Debian's LLDBs find their Python module only through PYTHONPATH,
# and the module needs the system's `six` when python3 is not Debian's own.
python=$(scripts/lldb-python.sh):/usr/lib/python3/dist-packages

# LLDB echoes each command it reads from a file. The setup's are cleared
# from the screen by show(), which then prints the command shown after a
# prompt, as LLDB's echo would, and has LLDB's interpreter run it, its
# output on the terminal. Then LLDB waits at its own prompt for the capture.
cat >"$work/shot.py" <<EOF2
import lldb


def show(command):
    print("\033[H\033[2J(lldb) " + command, flush=True)
    lldb.debugger.HandleCommand(command)
    open("$work/drawn", "w").close()
EOF2
cat >"$work/show.lldb" <<EOF2
settings set auto-confirm true
command script import $PWD/lldb/scribyte_lldb.py
command script import $work/shot.py
breakpoint set --name stop_here
process launch
script shot.show("scribyte obj")
EOF2

xterm_shot "$out" 1000x900x24 84x25 'scribyte in LLDB' "$work/drawn" \
  env PYTHONPATH="$python" SCRIBYTE_DRAW_LIBRARY="$library" \
  lldb --no-lldbinit --source "$work/show.lldb" "$work/layout"
