#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The tool in a real terminal (tmux): the default width fitted to 120, 80
# and 60 columns and to offsets past 4 GiB, paging through less, a slow
# input that shows at once, messages in order, interrupts that leave the
# terminal's rendition as it was, --color=never and TERM=dumb, squeeze,
# skip, find, several files, and empty input leaving the screen as it was.
#
#   tmux_test.sh TOOL
set -euo pipefail
tool=$1
. "$(dirname "$0")/../support/tmux.sh"

printf 'GET /index.html HTTP/1.1\r\n\0\001\177\200\377~ okay' >"$work/sample.bin"
head -c 4096 /dev/zero | tr '\0' 'z' >"$work/tall.bin"
head -c 64 /dev/zero >"$work/zeros.bin"
# 4 GiB and 26 bytes, sparse: offsets of nine digits.
truncate -s 4294967322 "$work/past4g.bin"
printf 'XY' | dd of="$work/past4g.bin" bs=1 seek=4294967320 conv=notrunc status=none
: >"$work/empty.bin"
cd "$work"

# 120 columns: 16 bytes a row, in colour.
start 120 30
run "$tool $work/sample.bin"
check "120 columns" '^0x00000000: 47 45 54 20 2F 69 6E 64 65 78 2E 68 74 6D 6C 20 \| GET /index\.html  \|$'
check "120 columns" '^0x00000020: 20 6F 6B 61 79 {34}\|  okay {12}\|$'
check "120 columns" '^status=0$'
grep -q $'\033\\[' <<<"$(screen_escapes)" || fail "120 columns: no colour on a terminal"

# 80 columns: 16 bytes a row fill it; past 4 GiB the ninth offset digit
# makes a row of 16 one column too wide, so 8 a row.
start 80 30
run "$tool $work/sample.bin"
check "80 columns" '^0x00000000: 47 45 54 20 2F 69 6E 64 65 78 2E 68 74 6D 6C 20 \| GET /index\.html  \|$'
run "$tool -s 0x100000000 $work/past4g.bin"
check "past 4 GiB" '^0x100000000: 00 00 00 00 00 00 00 00 \| \.{8} \|$'
check "past 4 GiB" '^0x100000018: 58 59 {19}\| XY {6} \|$'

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

# No less on the PATH (a minimal system) and no pager named: the dump goes
# straight to the terminal instead of into a pager that cannot run.
start 100 20
mkdir -p "$work/no-less"
run "PATH=$work/no-less $tool -n 64 -v $work/tall.bin"
check "no less" '^0x00000030: 7A 7A'
check "no less" '^status=0$'
check_not "no less" 'pager'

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
type_line "echo plain"
wait_for '^plain$' || fail "interrupt: the shell did not come back"
plain_line=$(screen_escapes | grep -a 'plain$' | tail -1)
[ "$plain_line" = "plain" ] ||
  fail "interrupt: the terminal kept a rendition after less: $(printf '%q' "$plain_line")"

# A slow input with paging on: its row shows while the writer still holds
# the pipe open (the writer waits for the file 'go'), not once a screen
# is full or the input ends.
start 100 20
type_line "(printf 0123456789abcdefXY; while [ ! -e $work/go ]; do sleep 0.05; done; echo x) | $tool; echo \"status=\$?\""
wait_for '^0x00000000: 30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66 \| 0123456789abcdef \|$' ||
  fail "slow input: the row did not show while the input was open"
touch "$work/go"
wait_for '^status=0$' || fail "slow input: the tool did not end"
check "slow input" '^0x00000010: 58 59 78 0A '

# A message after a short dump comes below its rows, where it is seen.
start 100 20
run "$tool $work/sample.bin $work/missing.bin"
rows_line=$(screen | grep -n '^0x00000020: ' | head -1 | cut -d: -f1)
message_line=$(screen | grep -n "^scribyte: cannot open '$work/missing.bin'" | head -1 | cut -d: -f1)
if [ -z "$rows_line" ] || [ -z "$message_line" ] || [ "$message_line" -le "$rows_line" ]; then
  fail "messages: the message is not below the rows (rows at ${rows_line:-none}, message at ${message_line:-none})"
fi

# Interrupted in the middle of a coloured dump on the terminal, the tool
# resets the rendition: what comes after it is drawn plain.
start 100 20
type_line "$tool --paging=never -v /dev/zero"
wait_for '^0x0' || fail "interrupt mid-row: nothing drawn"
tm send-keys -t t C-c
sleep 0.3
type_line "echo plain"
wait_for '^plain$' || fail "interrupt mid-row: the shell did not come back"
plain_line=$(screen_escapes | grep -a 'plain$' | tail -1)
[ "$plain_line" = "plain" ] ||
  fail "interrupt mid-row: the terminal kept a rendition: $(printf '%q' "$plain_line")"

# TERM=dumb: no colour under --color=auto.
start 100 20
run "TERM=dumb $tool $work/sample.bin"
check "TERM=dumb" '^0x00000000: 47 45 54'
if screen_escapes | grep -E '0x0000' | grep -q $'\033'; then
  fail "TERM=dumb: the rows are in colour"
fi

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

finish "tmux: every check passed"
