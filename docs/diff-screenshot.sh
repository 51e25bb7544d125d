#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes docs/diff.png: scribyte --diff in a real terminal emulator (xterm,
# on a virtual X server), captured from the screen: two versions of a
# small record file side by side, then the same comparison in a pipe (A
# over B over the marker line) with --classes. Rerun it after a change
# that shows; the tests do not run it.
#
#   docs/diff-screenshot.sh [OUTPUT.png]
#
# Installs with apt-get what it needs and lacks: Xvfb, xterm, ImageMagick,
# the X utilities and the DejaVu fonts.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs/diff.png}

scripts/apt-install.sh xvfb xterm imagemagick x11-utils fonts-dejavu-core
. docs/xterm-shot.sh

build_tool

# A record file: a magic, a version, a count, a name and a padded table;
# the new one has another version, one entry changed, a longer name and
# four bytes more at its end.
record() { # VERSION NAME ENTRY TAIL
  printf 'REC1\001\000%b\000' "$1"
  printf '%-24s' "$2" | tr ' ' '\000'
  head -c 64 /dev/zero
  printf '%b' "$3"
  head -c 24 /dev/zero
  printf '%b' "$4"
}
record '\002' 'config.main' '\020\047\000\000' 'end.' >"$work/old.bin"
record '\003' 'config.main.v2' '\021\047\000\000' 'end.\377\377\000\001' >"$work/new.bin"

# The commands shown, each after a prompt, then a pause for the capture.
cat >"$work/show.sh" <<EOF
cd "$work"
PS='\$ '
printf '%s%s\n' "\$PS" "scribyte --diff old.bin new.bin"
"$tool" --diff --paging=never old.bin new.bin
printf '%s%s\n' "\$PS" "scribyte --diff --classes --color=always old.bin new.bin | cat"
"$tool" --diff --classes --color=always old.bin new.bin | cat
printf '%s' "\$PS"
touch "$work/drawn"
sleep 60
EOF

xterm_shot "$out" 2000x800x24 164x27 'scribyte --diff' "$work/drawn" sh "$work/show.sh"
