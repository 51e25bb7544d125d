#!/usr/bin/env bash
# The tool in a real terminal (tmux): the default width fitted to 120 and
# 60 columns, paging through less, --color=never, squeeze, skip, find,
# several files, and empty input leaving the screen as it was.
#
#   tmux_test.sh TOOL
set -euo pipefail
tool=$1
work=$(mktemp -d)
servers=0
failures=0

# A server of its own for each start, so that no state carries over.
tm() { tmux -L "scribyte-test-$$-$servers" -f /dev/null "$@"; }
cleanup() {
  tm kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A shell in a pane of COLS x ROWS, with a prompt of its own.
start() {
  tm kill-server 2>/dev/null || true
  servers=$((servers + 1))
  tm new-session -d -s t -x "$1" -y "$2" \
    "env -i PATH='$PATH' HOME='$work' TERM=screen LANG=C.UTF-8 PS1='$ ' sh"
  wait_for '^\$' || { echo 'no shell prompt' >&2; exit 1; }
}
type_line() {
  tm send-keys -t t -l "$1"
  tm send-keys -t t Enter
}
screen() { tm capture-pane -t t -p; }
screen_escapes() { tm capture-pane -t t -p -e; }
# Waits until the screen has a line matching the regular expression, for
# up to 30 s: a sanitized build on a busy machine of two cores is slow.
wait_for() {
  for _ in $(seq 600); do
    if screen | grep -qE -- "$1"; then return 0; fi
    sleep 0.05
  done
  return 1
}
fail() {
  echo "FAILED: $1" >&2
  echo "--- screen:" >&2
  screen >&2 || true
  echo "---" >&2
  failures=$((failures + 1))
}
check() { # NAME REGEX: the screen must have a matching line
  grep -qE -- "$2" <<<"$(screen)" || fail "$1: no line matches '$2'"
}
check_not() {
  if grep -qE -- "$2" <<<"$(screen)"; then fail "$1: a line matches '$2'"; fi
}
# Runs a command on a cleared screen and waits for it to end; its status
# is shown after it. The end is a line of its own that only this run
# prints (the shell computes the number, so the echoed command line never
# holds it): a status line left by an earlier run must not pass for this
# one's end while the shell has yet to clear the screen.
runs=0
run() {
  runs=$((runs + 1))
  type_line "printf '\\033[H\\033[2J'; $1; echo \"status=\$?\"; echo \"end \$(($runs + 1000))\""
  wait_for "^end $((runs + 1000))\$" || fail "'$1' did not end"
}

printf 'GET /index.html HTTP/1.1\r\n\0\001\177\200\377~ okay' >"$work/sample.bin"
head -c 4096 /dev/zero | tr '\0' 'z' >"$work/tall.bin"
head -c 64 /dev/zero >"$work/zeros.bin"
: >"$work/empty.bin"
cd "$work"

# 120 columns: 16 bytes a row, in colour.
start 120 30
run "$tool $work/sample.bin"
check "120 columns" '^0x00000000: 47 45 54 20 2F 69 6E 64 65 78 2E 68 74 6D 6C 20 \| GET /index\.html  \|$'
check "120 columns" '^0x00000020: 20 6F 6B 61 79 {34}\|  okay {12}\|$'
check "120 columns" '^status=0$'
grep -q $'\033\\[' <<<"$(screen_escapes)" || fail "120 columns: no colour on a terminal"

# 60 columns: 8 bytes a row (4 * 8 + 16 = 48 columns), every row whole.
start 60 30
run "$tool $work/sample.bin"
check "60 columns" '^0x00000000: 47 45 54 20 2F 69 6E 64 \| GET /ind \|$'
check "60 columns" '^0x00000020: 20 6F 6B 61 79 {10}\|  okay    \|$'

# Paging: a dump taller than the screen goes to less; the first screen
# shows, q ends it, the status is 0.
start 100 20
type_line "$tool $work/tall.bin -v; echo \"status=\$?\""
wait_for '^0x00000120: ' || fail "paging: the first screen did not show"
check "paging" '^0x00000000: 7A 7A'
check_not "paging" '^status='
check_not "paging" '^0x00000FF0:'
tm send-keys -t t q
wait_for '^status=0$' || fail "paging: q did not end the tool with status 0"

# Ctrl-C while less shows the dump: the tool, less's parent, waits for
# less to end (else the shell would take the terminal from under it).
start 100 20
type_line "$tool $work/tall.bin -v; echo \"status=\$?\""
wait_for '^0x00000120: ' || fail "interrupt: the first screen did not show"
shell=$(tm display -p -t t '#{pane_pid}')
tool_pid=$(ps -o pid= --ppid "$shell" | head -1 | tr -d ' ')
tm send-keys -t t C-c
sleep 0.3
kill -0 "$tool_pid" 2>/dev/null || fail "interrupt: the tool ended while less showed the dump"
tm send-keys -t t q
for _ in $(seq 600); do
  kill -0 "$tool_pid" 2>/dev/null || break
  sleep 0.05
done
if kill -0 "$tool_pid" 2>/dev/null; then fail "interrupt: the tool did not end with less"; fi

# --color=never: not one escape byte, even on a terminal.
start 100 20
run "$tool --color=never --classes --find GET $work/sample.bin | od -c | grep -c 033"
check "--color=never" '^0$'
run "$tool --color=never --classes $work/sample.bin"
check "--color=never" '^0x00000000: 47 45 54'
if screen_escapes | grep -E '^0x' | grep -q $'\033'; then
  fail "--color=never: the rows hold escape sequences"
fi

# Squeeze, skip, find, several files.
start 100 30
run "$tool $work/zeros.bin"
check "squeeze" '^\*$'
check "squeeze" '^0x00000030: 00 00'
run "$tool -s 0x10 $work/sample.bin"
check "skip" '^0x00000010: 48 54 54 50'
check_not "skip" '^0x00000000: 47'
start 100 30
run "$tool --find GET $work/sample.bin"
grep -qE $'\033\\[[0-9;]*7m47 45 54' <<<"$(screen_escapes)" ||
  fail "find: GET is not in reverse video"
start 100 30
run "$tool $work/zeros.bin $work/sample.bin"
check "several files" "^==> $work/zeros.bin <==$"
check "several files" "^==> $work/sample.bin <==$"

# Empty input: nothing drawn, so nothing overwritten. The saved cursor is
# left on an earlier line on purpose (a closing restore would go there).
start 100 20
type_line "printf 'first line\\n\\0337\\nsecond line\\n'; $tool $work/empty.bin; echo \"status=\$?\"; echo after"
wait_for '^after$' || fail "empty input: the command did not end"
check "empty input" '^first line$'
check "empty input" '^second line$'
check "empty input" '^status=0$'

if [ "$failures" -gt 0 ]; then
  echo "$failures failed" >&2
  exit 1
fi
echo "tmux: every check passed"
