#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes docs/notebook.png: a Jupyter notebook whose cells show
# scribyte.view() results (an IPv4 and TCP header by field, a block of
# bytes in the dark look) and a print() of one, executed by nbconvert with
# the IPython kernel, exported as nbconvert's HTML page and drawn by
# headless Chromium. Rerun it after a change that shows; the tests do not
# run it.
#
#   docs/notebook-screenshot.sh [OUTPUT.png]
#
# Installs with apt-get what it needs and lacks: chromium,
# python3-nbconvert and python3-ipykernel.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-docs/notebook.png}")

scripts/apt-install.sh chromium python3-nbconvert python3-ipykernel
. docs/xterm-shot.sh  # build_draw_library, and $work removed on exit

build_draw_library

# The notebook, written by Python's json so that the cells' strings are
# quoted as JSON wants.
/usr/bin/python3 - "$work/dump.ipynb" <<'EOF'
import json
import sys

cells = [
    'import scribyte\n'
    '# An IPv4 header and a TCP header, a colour a field\n'
    'packet = bytes.fromhex("4500003c1c4640004006b1e6c0a80001c0a800c7"\n'
    '                       "d43101bb6e3ac1f100000000a002faf0fe300000")\n'
    'fields = [(0, "\\033[32m"), (2, "\\033[33m"), (4, "\\033[36m"),\n'
    '          (8, "\\033[35m"), (9, "\\033[1;31m"), (10, "\\033[2m"),\n'
    '          (12, "\\033[34m"), (16, "\\033[4;34m"), (20, "\\033[1;32m"),\n'
    '          (24, "\\033[33m"), (28, "\\033[36m"), (32, "\\033[7m"),\n'
    '          (36, "\\033[38;5;208m")]\n'
    'scribyte.view(packet, 8, fields)',
    'scribyte.view(bytes(range(48)) + b"<html> & more", look="dark",\n'
    '              runs=[(32, "\\033[1;33m"), (48, "\\033[38;2;0;200;255m")])',
    'print(scribyte.view(packet[:20], 8))',
]
notebook = {
    "nbformat": 4, "nbformat_minor": 5,
    "metadata": {"kernelspec": {"name": "python3", "language": "python",
                                "display_name": "Python 3"},
                 "language_info": {"name": "python"}},
    "cells": [{"cell_type": "code", "id": "cell%d" % index, "metadata": {},
               "execution_count": None, "outputs": [], "source": source}
              for index, source in enumerate(cells)],
}
with open(sys.argv[1], "w") as out:
    json.dump(notebook, out, indent=1)
EOF

(
  cd "$work"
  export HOME=$work IPYTHONDIR=$work/ipython JUPYTER_CONFIG_DIR=$work/config \
    JUPYTER_RUNTIME_DIR=$work/runtime JUPYTER_DATA_DIR=$work/data \
    PYDEVD_DISABLE_FILE_VALIDATION=1
  PYTHONPATH=$OLDPWD/python SCRIBYTE_DRAW_LIBRARY=$library \
    /usr/bin/python3 -m nbconvert --to html --execute dump.ipynb 2>/dev/null
)

flags=(--headless --disable-gpu --disable-quic --no-first-run
       --disable-background-networking --disable-component-update --disable-sync
       --user-data-dir="$work/profile" --hide-scrollbars --window-size=960,620
       --screenshot="$out")
[ "$(id -u)" -eq 0 ] && flags+=(--no-sandbox)
mkdir -p "$work/profile"
chromium "${flags[@]}" "file://$work/dump.html" 2>/dev/null
echo "wrote $out"
