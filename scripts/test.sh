#!/usr/bin/env bash
# Usage: scripts/test.sh [BUILD_DIR [CMAKE_ARG...]]     (default: build/)
# Builds the project and runs the whole test suite, after installing what every test needs
# (scripts/install-deps.sh --test: without root it names what is missing and stops).
# ZAMTO_SANITIZE=address,undefined or ZAMTO_SANITIZE=thread builds everything with those
# sanitizers; CC and CXX choose the compilers as usual; further arguments go to cmake (for
# example -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake, whose suite runs
# under qemu-user). ZAMTO_JOBS caps the parallel build and test jobs (default: every core).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
case "${1:-}" in
  -h|--help) sed -n '2,8s/^# \{0,1\}//p' "${BASH_SOURCE[0]}"; exit 0 ;;
  -*) echo "test.sh: unknown option $1 (see test.sh --help)" >&2; exit 2 ;;
esac
build="${1:-$root/build}"
shift $(($# > 0 ? 1 : 0))
jobs="${ZAMTO_JOBS:-$(nproc)}"

# A toolchain file means a cross build, whose suite needs the cross packages too.
deps=(--test)
case " $* " in *CMAKE_TOOLCHAIN_FILE*) deps+=(--cross) ;; esac
"$root/scripts/install-deps.sh" "${deps[@]}"

cmake -S "$root" -B "$build" -G Ninja -DZAMTO_WERROR=ON -DZAMTO_SANITIZE="${ZAMTO_SANITIZE:-}" "$@"
cmake --build "$build" -j "$jobs"

# A sanitizer report fails the test that produced it.
export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"
ctest --test-dir "$build" --output-on-failure -j "$jobs"
