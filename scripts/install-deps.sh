#!/usr/bin/env bash
# Installs what the build, the tests and the benchmarks need (Debian packages). As root it
# installs whatever is missing; otherwise it names the packages to install and fails.
set -euo pipefail

packages=(cmake ninja-build g++ clang binutils android-liblog-dev libgtest-dev libgmock-dev
          libbenchmark-dev bubblewrap)
packages+=(help2man pkg-config)  # the tools' man pages; the pkg-config consumer of the install test

missing=()
for pkg in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
else
  echo "Missing packages: ${missing[*]}" >&2
  echo "Install them with: sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
