#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# scripts/trial.sh RELEASE: the README's two commands on a bare Debian.
#
# RELEASE is a Debian codename or suite (bookworm, trixie, testing, ...)
# or a release number (12, 13, 14). As root, on a Debian machine:
#
#   - makes a minbase root of that release with debootstrap, with a
#     compiler (build-essential), cmake and git only; the pristine root is
#     kept (DIR/RELEASE-base) and copied for each trial, so that the next
#     trial does not download it again (--fresh makes it anew);
#   - mounts /proc, /sys, /dev and /dev/pts in the copy (and /dev/shm),
#     and unmounts them at the end whatever happens;
#   - clones this repository's current commit (HEAD; changes not committed
#     are not part of the trial) with the release's own git under /root
#     (mode 700: no other user can read it) and under the home of an
#     ordinary user, `trial`;
#   - runs the commands of the README's first code block, each line as
#     written, in the clone under /root as root (the test command
#     installs the packages), and in the user's clone as that user, once
#     root's test command has installed them (from there side by side);
#   - ends with one summary line: each run's status and the test
#     command's own last line. The exit status is 0 when every command
#     passed.
#
# DIR is $SCRIBYTE_TRIAL_DIR, else /var/tmp/scribyte-trial; each command's
# output is in DIR/RELEASE-root-N.log and DIR/RELEASE-user-N.log, and the
# root of the last trial stays in DIR/RELEASE for a look. The mirror is
# $SCRIBYTE_TRIAL_MIRROR, else http://deb.debian.org/debian. The commands
# run with SCRIBYTE_JOBS from the environment (default 6). The README's
# build command (`cmake --build build -j`) starts as many compilers as
# there are files to compile: the commands before the test command run
# on SCRIBYTE_JOBS processors (taskset), one trial at a time where several
# run at once (a lock in DIR).
set -euo pipefail

# One block, read whole before it runs: a change to this file during a
# trial does not change the trial.
{
fresh=0
if [ "${1:-}" = --fresh ]; then fresh=1; shift; fi
if [ $# -ne 1 ]; then
  echo "usage: $0 [--fresh] RELEASE (a codename, or 12, 13, ...)" >&2
  exit 2
fi
case $1 in
  12) release=bookworm ;;
  13) release=trixie ;;
  14) release=forky ;;
  [a-z]*) release=$1 ;;
  *) echo "trial.sh: no Debian release '$1'" >&2; exit 2 ;;
esac
if [ "$(id -u)" -ne 0 ]; then
  echo "trial.sh: debootstrap, chroot and mount need root" >&2
  exit 1
fi

source_dir=$(cd "$(dirname "$0")/.." && pwd)
dir=${SCRIBYTE_TRIAL_DIR:-/var/tmp/scribyte-trial}
mirror=${SCRIBYTE_TRIAL_MIRROR:-http://deb.debian.org/debian}
jobs=${SCRIBYTE_JOBS:-6}
cpus=$(nproc)
[ "$jobs" -lt "$cpus" ] && cpus=$jobs
base=$dir/$release-base
root=$dir/$release
user=trial
mkdir -p "$dir"

# The README's first code block: its lines, as written.
readme_commands=()
while IFS= read -r line; do
  [ -n "$line" ] && readme_commands+=("$line")
done < <(awk '/^```/ { if (inside) exit; inside = 1; next } inside' "$source_dir/README.md")
if [ ${#readme_commands[@]} -eq 0 ]; then
  echo "trial.sh: no code block in $source_dir/README.md" >&2
  exit 1
fi

command -v debootstrap >/dev/null || "$source_dir/scripts/apt-install.sh" debootstrap
if [ "$fresh" -eq 1 ] || [ ! -x "$base/usr/bin/git" ]; then
  echo "trial.sh: making a minbase root of $release in $base"
  rm -rf "$base" "$base.new"
  debootstrap --variant=minbase --include=build-essential,cmake,git \
    "$release" "$base.new" "$mirror" >"$dir/$release-debootstrap.log" 2>&1 || {
    tail -n 20 "$dir/$release-debootstrap.log" >&2
    echo "trial.sh: debootstrap failed (log: $dir/$release-debootstrap.log)" >&2
    exit 1
  }
  mv "$base.new" "$base"
fi

rm -rf "$root"
cp -a "$base" "$root"
cp /etc/resolv.conf "$root/etc/resolv.conf"

mounted=()
cleanup() {
  local pid i
  # Whatever still runs inside the root (a test's tmux server, say) would
  # keep its mounts busy.
  for pid in $(ls /proc | grep -E '^[0-9]+$'); do
    [ "$(readlink "/proc/$pid/root" 2>/dev/null)" = "$root" ] && kill -9 "$pid" 2>/dev/null
  done
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount "${mounted[i]}" || umount -l "${mounted[i]}" || true
  done
  mounted=()
}
trap cleanup EXIT
trap 'exit 130' INT TERM
mount_in() {  # mount_in TARGET MOUNT-ARGUMENTS...
  mkdir -p "$root$1"
  mount "${@:2}" "$root$1"
  mounted+=("$root$1")
}
mount_in /proc -t proc proc
mount_in /sys --bind /sys
mount_in /dev --bind /dev
mount_in /dev/pts --bind /dev/pts
mount_in /dev/shm --bind /dev/shm

in_root() { chroot "$root" "$@"; }
commit=$(git -C "$source_dir" rev-parse --short HEAD)
git -C "$source_dir" bundle create "$root/tmp/scribyte.bundle" HEAD 2>/dev/null
chmod 644 "$root/tmp/scribyte.bundle"
in_root useradd --create-home --shell /bin/bash "$user"
chmod 700 "$root/root"
in_root git -c init.defaultBranch=main -c advice.detachedHead=false clone -q /tmp/scribyte.bundle /root/scribyte
in_root setpriv --reuid="$user" --regid="$user" --init-groups \
  env HOME="/home/$user" git -c init.defaultBranch=main -c advice.detachedHead=false clone -q /tmp/scribyte.bundle "/home/$user/scribyte"
version=$(cat "$root/etc/debian_version")
echo "trial.sh: Debian $release ($version), commit $commit; /root $(stat -c %a "$root/root")," \
     "/home/$user $(stat -c %a "$root/home/$user")"

# run WHO HOME PREFIX...: the README's commands in HOME/scribyte, one by
# one, each logged; writes WHO's part of the summary to DIR/RELEASE-WHO.part
# (and "FAILED" to DIR/RELEASE-WHO.failed when a command failed).
run() {
  local who=$1 home=$2 n=0 status last part=()
  shift 2
  rm -f "$dir/$release-$who.part" "$dir/$release-$who.failed"
  for command in "${readme_commands[@]}"; do
    n=$((n + 1))
    local log=$dir/$release-$who-$n.log
    echo "trial.sh: $who: $command (log: $log)"
    status=0
    local start=$SECONDS limit=()
    if [ "$n" -lt ${#readme_commands[@]} ]; then
      limit=(flock "$dir/build.lock" taskset -c "0-$((cpus - 1))")
    fi
    "${limit[@]}" chroot "$root" "$@" env -i HOME="$home" USER="$who" LOGNAME="$who" TERM=xterm \
      LANG=C.UTF-8 PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
      SCRIBYTE_JOBS="$jobs" bash -c "cd ~/scribyte && $command" >"$log" 2>&1 </dev/null ||
      status=$?
    local took=$((SECONDS - start)) lines
    lines=$(wc -l <"$log")
    # (Its terminal controls taken out: the demo's last line is a dump.)
    last=$(tail -n 1 "$log" | sed -e 's/\x1b\[[0-9;]*[A-Za-z]//g' -e 's/\x1b.//g' | cut -c 1-400)
    if [ "$status" -eq 0 ]; then
      part+=("command $n passed in ${took} s, $lines lines")
    else
      part+=("command $n FAILED ($status) in ${took} s, $lines lines")
      echo FAILED >"$dir/$release-$who.failed"
    fi
    echo "trial.sh: $who: command $n exit status $status; last line: $last"
  done
  # What the build trees take, and the test command's own summary: the
  # last line of the last command.
  local disk
  disk=$(du -sm "$root$home/scribyte/build" | cut -f 1)
  echo "$who: $(printf '%s; ' "${part[@]}")build trees $disk MB; $last" >"$dir/$release-$who.part"
}

# Root's run installs the packages (its test command's first step); the
# user's starts once they are in: when that command has gone on to its
# builds (CMake's first "-- " line) or root's run has ended. From there
# the two run side by side, in clones of their own.
test_log=$dir/$release-root-${#readme_commands[@]}.log
rm -f "$test_log"
run root /root &
root_run=$!
while kill -0 "$root_run" 2>/dev/null && ! grep -q '^-- ' "$test_log" 2>/dev/null; do
  sleep 5
done
run "$user" "/home/$user" setpriv --reuid="$user" --regid="$user" --init-groups
wait "$root_run" || true

failed=0
summary=()
for who in root "$user"; do
  [ ! -e "$dir/$release-$who.failed" ] || failed=1
  summary+=("$(cat "$dir/$release-$who.part" 2>/dev/null || echo "$who: no result")")
done
line="trial $release (Debian $version, commit $commit): $(printf '%s | ' "${summary[@]}")"
line=${line% | }
[ "$failed" -eq 0 ] && line="PASSED $line" || line="FAILED $line"
echo "$line" | tee "$dir/$release-summary"
exit "$failed"
}
