#!/usr/bin/env bash
# Builds the project and runs the whole test suite.
#   scripts/test.sh [BUILD_DIR]        (default: build/)
# ZAMTO_SANITIZE=address,undefined or ZAMTO_SANITIZE=thread builds everything with those
# sanitizers; CC and CXX choose the compilers as usual.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"

"$root/scripts/install-deps.sh"

cmake -S "$root" -B "$build" -G Ninja -DZAMTO_SANITIZE="${ZAMTO_SANITIZE:-}"
cmake --build "$build"

# A sanitizer report fails the test that produced it.
export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
