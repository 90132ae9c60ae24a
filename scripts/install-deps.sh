#!/usr/bin/env bash
# Installs what the build, the tests, the benchmarks and CI need (Debian packages), the 32- and
# 64-bit ARM cross builds and the Android.bp check included. As root it installs whatever is
# missing; otherwise it names the packages to install and fails.
set -euo pipefail

cross_arches=(armhf arm64)
packages=(cmake ninja-build g++ clang libclang-rt-dev binutils android-liblog-dev libgtest-dev
          libgmock-dev libbenchmark-dev bubblewrap help2man pkg-config jq
          mini-soong dpkg-dev
          qemu-user g++-arm-linux-gnueabihf g++-aarch64-linux-gnu)
for arch in "${cross_arches[@]}"; do
  packages+=("android-liblog-dev:$arch" "libgtest-dev:$arch" "libgmock-dev:$arch")
done

missing=()
for pkg in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  for arch in "${cross_arches[@]}"; do
    dpkg --print-foreign-architectures | grep -qx "$arch" || dpkg --add-architecture "$arch"
  done
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
else
  echo "Missing packages: ${missing[*]}" >&2
  for arch in "${cross_arches[@]}"; do
    dpkg --print-foreign-architectures | grep -qx "$arch" ||
      echo "First enable their architecture: sudo dpkg --add-architecture $arch" >&2
  done
  echo "Install them with: sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
