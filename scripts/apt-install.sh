#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# scripts/apt-install.sh PACKAGE...: installs, with apt-get, those of the
# named Debian packages that are not installed yet (as root, or through
# sudo), updating the package lists first only then. Talks on stderr.
# Without root or sudo it names the missing packages in one line and exits
# 1.
set -euo pipefail

missing=()
for package in "$@"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed'; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "missing packages: ${missing[*]}; as root:" \
         "apt-get install --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
  sudo=(sudo)
fi
echo "installing: ${missing[*]}" >&2
"${sudo[@]}" apt-get update -qq >&2
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
  --no-install-recommends "${missing[@]}" >&2
