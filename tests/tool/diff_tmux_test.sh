#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# scribyte --diff in a real terminal (tmux): side by side where the pane
# holds two rows and the two blanks between them, A over B over the marker
# line where it does not and in a pipe, the differing bytes bold,
# underlined and red, and cmp's exit status.
#
#   diff_tmux_test.sh TOOL
set -euo pipefail
tool=$(realpath "$1")
. "$(dirname "$0")/../support/tmux.sh"

printf 'The quick brown fox jumps over the lazy dog.' >"$work/a"
printf 'The quick brown cat jumps over the lazy dog!' >"$work/b"
cp "$work/a" "$work/c"
cd "$work"

row_a='0x00000010: 66 6F 78 20 6A 75 6D 70 73 20 6F 76 65 72 20 74 \| fox jumps over t \|'
row_b='0x00000010: 63 61 74 20 6A 75 6D 70 73 20 6F 76 65 72 20 74 \| cat jumps over t \|'

# 162 columns hold two rows of 16 bytes: side by side, through the pager.
start 162 30
run "$tool --diff a b"
check "side by side" "^\*\$"
check "side by side" "^$row_a  $row_b\$"
check "side by side" '^0x00000020: .* \| he lazy dog\.     \|  0x00000020: .* \| he lazy dog!     \|$'
check "side by side" '^4 bytes differ in 2 runs, the first at 0x00000010$'
check_not "side by side" '\^\^'
check "side by side" '^status=1$'
# The differing bytes: bold, underlined, red; the bytes around them as the
# dump draws them.
check_escapes "side by side" $'\e[1;4m\e[31m66 6F 78 \e[0;1m\e[34m'
check_escapes "side by side" $'\e[1;4m\e[31m63 61 74 \e[0;1m\e[34m'
check_escapes "side by side" $'\e[1;4mcat\e[0;1m\e[34m'

# In a pipe: one under the other, with the marker line, and no colour.
run "$tool --diff a b | cat"
check "pipe" "^$row_a\$"
check "pipe" "^$row_b\$"
check "pipe" '^            \^\^ \^\^ \^\^                                          \^\^\^$'
check_no_escapes "pipe" $'\e[4m'
check "pipe" '^status=0$' # cat's

run "$tool --diff a a"
check "equal" "^'a' and 'a' are equal \(44 bytes\)\$"
check "equal" '^status=0$'

run "$tool --diff a missing"
check "missing" "^scribyte: cannot open 'missing': No such file or directory\$"
check "missing" '^status=2$'

# One column short of two rows: stacked, in colour, marker line bold red.
start 161 30
run "cat b | $tool --diff --paging=never a -"
check "stacked" "^$row_a\$"
check "stacked" "^$row_b\$"
check "stacked" '^            \^\^ \^\^ \^\^                                          \^\^\^$'
check "stacked" '^4 bytes differ in 2 runs, the first at 0x00000010$'
check "stacked" '^status=1$'
check_escapes "stacked" $'\e[1m\e[31m^^ ^^ ^^'

# 60 columns: the width fits one row (8 bytes), and the rows are stacked.
start 60 40
run "$tool --diff --paging=never a b"
check "60 columns" '^0x00000010: 66 6F 78 20 6A 75 6D 70 \| fox jump \|$'
check "60 columns" '^0x00000010: 63 61 74 20 6A 75 6D 70 \| cat jump \|$'
check "60 columns" '^status=1$'

finish "all diff terminal checks passed"
