#!/usr/bin/env bash
# Usage: scripts/install-deps.sh [--run] [--test] [--cross] [--all]     (default: --all)
# Installs the Debian packages a job needs, and no more. As root it installs whatever is
# missing; otherwise it names the packages to install and fails, before the job starts.
# --run    what scripts/run.sh needs: the build and the demo in the device layout
# --test   what scripts/test.sh needs for every test of the native suites (includes --run)
# --cross  the 32- and 64-bit ARM cross builds and their suites under qemu-user
# --all    everything CI uses: the above, clang's sanitizer runtime, the Android.bp check
# Modes add up.
# One list of packages per mode below: a job's new package goes into its list only.
set -euo pipefail
name=install-deps.sh

run_packages=(cmake ninja-build g++ pkg-config android-liblog-dev libgtest-dev libgmock-dev
              libbenchmark-dev bubblewrap)
# What the native suites' tests run beyond the build, one list per group of tests: a new
# test's tools go into its group's list, a new group's list into the test mode below.
test_packages=(binutils man-db groff-base jq libxml2-utils)
# The device kit's policy check: the policy compiler, the macro processor, sefcontext_compile.
device_kit_test_packages=(checkpolicy m4 selinux-utils)
# The bionic ABI check: clang, which compiles for Android's targets.
abi_test_packages=(clang)
# The chart's pages drawn by a renderer, its XML read back by a second parser.
chart_test_packages=(librsvg2-bin python3)
# A capture read by Wireshark's command-line reader with the dissector.
capture_test_packages=(tshark)
# A timeline read by Chrome DevTools' trace engine (the test takes it from the npm registry).
devtools_test_packages=(nodejs)
suite_packages=("${test_packages[@]}" "${device_kit_test_packages[@]}" "${abi_test_packages[@]}"
                "${chart_test_packages[@]}" "${capture_test_packages[@]}"
                "${devtools_test_packages[@]}")
cross_arches=(armhf arm64)
cross_packages=(qemu-user g++-arm-linux-gnueabihf g++-aarch64-linux-gnu)
for arch in "${cross_arches[@]}"; do
  cross_packages+=("android-liblog-dev:$arch" "libgtest-dev:$arch" "libgmock-dev:$arch")
done
ci_packages=(libclang-rt-dev mini-soong dpkg-dev)
# The device build and the Android.bp check: libcutils' headers, bpfmt.
ci_packages+=(android-libcutils-dev blueprint-tools)

usage_error() {
  echo "$name: $1 (see $name --help)" >&2
  exit 2
}

modes=()
for arg in "$@"; do
  case "$arg" in
    -h|--help) sed -n '2,9s/^# \{0,1\}//p' "${BASH_SOURCE[0]}"; exit 0 ;;
    --run|--test|--cross|--all) modes+=("${arg#--}") ;;
    -*) usage_error "unknown option $arg" ;;
    *) usage_error "unexpected argument $arg" ;;
  esac
done
[ ${#modes[@]} -gt 0 ] || modes=(all)

packages=()
arches=()
for mode in "${modes[@]}"; do
  case "$mode" in
    run) packages+=("${run_packages[@]}") ;;
    test) packages+=("${run_packages[@]}" "${suite_packages[@]}") ;;
    cross) packages+=("${cross_packages[@]}"); arches=("${cross_arches[@]}") ;;
    all) packages+=("${run_packages[@]}" "${suite_packages[@]}" "${cross_packages[@]}"
                    "${ci_packages[@]}")
         arches=("${cross_arches[@]}") ;;
  esac
done

missing=()
for pkg in $(printf '%s\n' "${packages[@]}" | sort -u); do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  for arch in "${arches[@]}"; do
    dpkg --print-foreign-architectures | grep -qx "$arch" || dpkg --add-architecture "$arch"
  done
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
else
  echo "Missing packages: ${missing[*]}" >&2
  for arch in "${arches[@]}"; do
    dpkg --print-foreign-architectures | grep -qx "$arch" ||
      echo "First enable their architecture: sudo dpkg --add-architecture $arch" >&2
  done
  echo "Install them with: sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
