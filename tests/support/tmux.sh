# SPDX-License-Identifier: MIT
# A shell in a real terminal (tmux) for the tool's terminal tests; sourced,
# not run. It makes `work`, a folder for the test's files that goes at
# exit, and these:
#
#   start COLS ROWS     a fresh server with a shell in a pane of that size
#   type_line TEXT      types TEXT into the pane as it is, then Enter
#   run COMMAND         runs COMMAND on a cleared screen, its status after it
#   screen, screen_escapes     the pane's text, without and with its SGR
#   wait_for REGEX      waits until a line of the pane matches
#   check, check_not NAME REGEX          a line matches, or none does
#   check_escapes, check_no_escapes NAME TEXT   TEXT is, or is not, among
#                       the pane's SGR-coloured lines
#   fail NAME           counts a failure and shows the pane
#   finish SUMMARY      exits 1 if anything failed, else prints SUMMARY
#
# Each start has a server of its own, so that no state carries over, on a
# socket in the work folder, so that none is left behind and no other
# server is touched.
work=$(mktemp -d)
servers=0
failures=0

tm() { tmux -S "$work/tmux-$servers" -f /dev/null "$@"; }
tmux_cleanup() {
  tm kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap tmux_cleanup EXIT

# A shell with a prompt of its own and nothing from the caller's
# environment but PATH.
start() { # COLS ROWS
  tm kill-server 2>/dev/null || true
  rm -f "$work/tmux-$servers"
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
# Up to 30 s: a sanitized build on a busy machine of two cores is slow.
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
finish() { # SUMMARY
  if [ "$failures" -gt 0 ]; then
    echo "$failures failed" >&2
    exit 1
  fi
  echo "$1"
}
