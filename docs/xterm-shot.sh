# SPDX-License-Identifier: MIT
# Shared by the picture scripts (sourced, not run): an xterm on a virtual X
# server, captured from the screen once the program in it has drawn.
#
#   xterm_shot OUT SCREEN GEOMETRY TITLE DRAWN COMMAND...
#
# starts Xvfb with a SCREEN (WIDTHxHEIGHTx24) of its own, runs COMMAND in
# an xterm of GEOMETRY columns x rows titled TITLE, waits until the file
# DRAWN exists, and writes the window to OUT (PNG).
#
# Sourcing it also makes `work`, a folder for the caller's files, and a
# clean-up at exit that ends the X server and removes the folder; and
# build_draw_library and build_tool, which build what is drawn with in
# build/docs and set `library` and `tool` to it.

work=$(mktemp -d)
server=
xterm_shot_cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap xterm_shot_cleanup EXIT

xterm_shot() {
  local out=$1 screen=$2 geometry=$3 title=$4 drawn=$5
  shift 5
  local display=:$((90 + RANDOM % 9)) window _
  Xvfb "$display" -screen 0 "$screen" -nolisten tcp >/dev/null 2>&1 &
  server=$!
  for _ in $(seq 50); do
    xdpyinfo -display "$display" >/dev/null 2>&1 && break
    sleep 0.1
  done

  DISPLAY=$display xterm -name scribyte-shot -geometry "$geometry+0+0" -title "$title" \
    -fa 'DejaVu Sans Mono' -fs 13 -bg '#1d1f21' -fg '#d0d0d0' -bc -b 8 \
    -xrm 'XTerm*cursorColor: #d0d0d0' -e "$@" &
  for _ in $(seq 100); do
    [ -e "$drawn" ] && break
    sleep 0.1
  done
  sleep 1

  window=$(xwininfo -display "$display" -root -tree | awk '/"scribyte-shot"/ {print $1; exit}')
  if [ -z "$window" ]; then
    echo "$(basename "$0"): the xterm window did not appear" >&2
    return 1
  fi
  # The real ImageMagick, whatever else is earlier on PATH.
  /usr/bin/import -display "$display" -window "$window" "$out"
  echo "wrote $out"
}

# The draw library (and, given ON, the tool) in a Release build of its own.
docs_build() { # TARGET TOOLS
  cmake -S . -B build/docs -DCMAKE_BUILD_TYPE=Release -DSCRIBYTE_BUILD_TESTS=OFF \
    -DSCRIBYTE_BUILD_BENCH=OFF -DSCRIBYTE_BUILD_EXAMPLES=OFF \
    -DSCRIBYTE_BUILD_TOOLS="$2" >/dev/null
  cmake --build build/docs --target "$1" >/dev/null
}
build_draw_library() {
  docs_build scribyte_draw OFF
  library=$PWD/build/docs/libscribyte-draw.so.1
}
build_tool() {
  docs_build scribyte_tool ON
  tool=$PWD/build/docs/tools/scribyte
}
