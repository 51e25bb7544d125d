#!/usr/bin/env bash
# Installs, with apt-get, whatever the tests need that this machine lacks.
# Compilers, CMake, GoogleTest and Google Benchmark are expected present.
set -euo pipefail

needed=(libvterm-dev libffi-dev pkg-config tmux)
missing=()
for package in "${needed[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed'; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
