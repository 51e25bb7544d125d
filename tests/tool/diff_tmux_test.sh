#!/usr/bin/env bash
# scribyte --diff in a real terminal (tmux): side by side where the pane
# holds two rows and the two blanks between them, A over B over the marker
# line where it does not and in a pipe, the differing bytes bold,
# underlined and red, and cmp's exit status.
#
#   diff_tmux_test.sh TOOL
set -euo pipefail
tool=$(realpath "$1")
work=$(mktemp -d)
failures=0
servers=0

# Each start's server has a socket of its own in the work folder: nothing
# is shared with another server, and it goes with the folder.
tm() { tmux -S "$work/sock.$servers" -f /dev/null "$@"; }
cleanup() {
  tm kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

screen() { tm capture-pane -t t -p; }
screen_escapes() { tm capture-pane -t t -p -e; }
# Up to 30 s: a sanitized build on a busy machine of two cores is slow.
wait_for() {
  for _ in $(seq 600); do
    if screen | grep -qE -- "$1"; then return 0; fi
    sleep 0.05
  done
  return 1
}
start() { # COLS ROWS
  tm kill-server 2>/dev/null || true
  servers=$((servers + 1))
  tm new-session -d -s t -x "$1" -y "$2" \
    "env -i PATH='$PATH' HOME='$work' TERM=screen LANG=C.UTF-8 PS1='$ ' sh"
  wait_for '^\$' || { echo 'no shell prompt' >&2; exit 1; }
}
fail() {
  echo "FAILED: $1" >&2
  echo "--- screen:" >&2
  screen_escapes | cat -v >&2 || true
  echo "---" >&2
  failures=$((failures + 1))
}
check() { grep -qE -- "$2" <<<"$(screen)" || fail "$1: no line matches '$2'"; }
check_not() { if grep -qE -- "$2" <<<"$(screen)"; then fail "$1: a line matches '$2'"; fi; }
check_escapes() { grep -qF -- "$2" <<<"$(screen_escapes)" || fail "$1: no '$2' on the screen"; }
check_no_escapes() {
  if grep -qF -- "$2" <<<"$(screen_escapes)"; then fail "$1: '$2' on the screen"; fi
}
runs=0
run() { # a command on a cleared screen; its status and a line that ends it follow
  runs=$((runs + 1))
  tm send-keys -t t -l "printf '\\033[H\\033[2J'; $1; echo \"status=\$?\"; echo \"end \$(($runs + 1000))\""
  tm send-keys -t t Enter
  wait_for "^end $((runs + 1000))\$" || fail "'$1' did not end"
}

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

if [ "$failures" -gt 0 ]; then
  echo "$failures failures" >&2
  exit 1
fi
echo "all diff terminal checks passed"
