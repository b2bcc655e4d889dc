#!/usr/bin/env bash
# Installs the Debian packages a build needs, when they are missing. Sourced or run; idempotent.
# Usage: scripts/setup.sh [extra packages...]
set -euo pipefail

packages=(cmake ninja-build g++ clang mold pkg-config googletest libgtest-dev libbenchmark-dev libusb-1.0-0-dev umockdev libumockdev-dev libcli11-dev nlohmann-json3-dev libcpp-httplib-dev libhdf5-dev "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
