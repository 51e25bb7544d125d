#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes docs/html.png: the page of `scribyte --html` as headless Chromium
# draws it, in the light look and, below it, in the dark one (the page
# follows the reader's prefers-color-scheme). Rerun it after a change that
# shows; the tests do not run it.
#
#   docs/html-screenshot.sh [OUTPUT.png]
#
# Installs with apt-get what it needs and lacks: Chromium, ImageMagick and
# the DejaVu fonts.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs/html.png}

scripts/apt-install.sh chromium imagemagick fonts-dejavu-core
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake -S . -B build/docs -DCMAKE_BUILD_TYPE=Release -DSCRIBYTE_BUILD_TESTS=OFF \
  -DSCRIBYTE_BUILD_BENCH=OFF -DSCRIBYTE_BUILD_EXAMPLES=OFF -DSCRIBYTE_BUILD_TOOLS=ON >/dev/null
cmake --build build/docs --target scribyte_tool >/dev/null
tool=$PWD/build/docs/tools/scribyte

# An HTTP request with a binary trailer, as docs/screenshot.sh draws it.
printf 'GET /index.html?a=<b>&c HTTP/1.1\r\nHost: example.org\r\n\r\n' >"$work/request.bin"
printf '\000\001\002\003\033\177\200\201\376\377\t  end\000\000' >>"$work/request.bin"
"$tool" --html --classes --find 'example.org=1;4;32' --mark '0:3=7' "$work/request.bin" \
  >"$work/page.html"

# Headless, with a new empty profile and nothing that reaches the network;
# without the sandbox only as root, which it refuses to run under.
shoot() { # OUTPUT [FLAGS...]
  local png=$1
  shift
  local flags=(--headless --disable-gpu --disable-quic --no-first-run
    --disable-background-networking --disable-component-update --disable-sync
    --user-data-dir="$work/profile-$(basename "$png" .png)" --hide-scrollbars
    --window-size=720,200 --screenshot="$png")
  [ "$(id -u)" -eq 0 ] && flags+=(--no-sandbox)
  chromium "${flags[@]}" "$@" "file://$work/page.html" >/dev/null 2>&1
}
shoot "$work/light.png"
shoot "$work/dark.png" --force-dark-mode --blink-settings=preferredColorScheme=0
# The rows and a margin below them.
convert "$work/light.png" "$work/dark.png" -crop 720x112+0+0 +repage -append "$out"
echo "wrote $out"
