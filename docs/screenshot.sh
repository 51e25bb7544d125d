#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes docs/dump.png: the scribyte tool drawing three dumps in a real
# terminal emulator (xterm, on a virtual X server), captured from the
# screen. Rerun it after a change that shows; the tests do not run it.
#
#   docs/screenshot.sh [OUTPUT.png]
#
# Installs with apt-get what it needs and lacks: Xvfb, xterm, ImageMagick,
# the X utilities, the DejaVu fonts, and libffi for the tool.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs/dump.png}

scripts/apt-install.sh xvfb xterm imagemagick x11-utils fonts-dejavu-core libffi-dev pkg-config
. docs/xterm-shot.sh

build_tool

# An HTTP request with a binary trailer: text, line ends, NUL, control
# bytes and bytes above 0x7F.
printf 'GET /index.html HTTP/1.1\r\nHost: example.org\r\n\r\n' >"$work/request.bin"
printf '\000\001\002\003\033\177\200\201\376\377\t  end\000\000' >>"$work/request.bin"

head -c 256 /dev/zero >"$work/zeros.bin"
printf 'end' >>"$work/zeros.bin"

# The commands shown, each after a prompt, then a pause for the capture.
cat >"$work/show.sh" <<EOF
cd "$work"
PS='\$ '
printf '%s%s\n' "\$PS" "scribyte --mark 0:3 --find 'example.org=1;32' request.bin"
"$tool" --mark 0:3 --find 'example.org=1;32' request.bin
printf '%s%s\n' "\$PS" "scribyte --classes --find '\\xFF=4' request.bin"
"$tool" --classes --find '\\xFF=4' request.bin
printf '%s%s\n' "\$PS" "scribyte zeros.bin"
"$tool" zeros.bin
printf '%s' "\$PS"
touch "$work/drawn"
sleep 60
EOF

xterm_shot "$out" 1000x700x24 82x18 scribyte "$work/drawn" sh "$work/show.sh"
