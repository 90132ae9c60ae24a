#!/usr/bin/env bash
# Builds the libFuzzer programs with clang, AddressSanitizer and UndefinedBehaviorSanitizer,
# and runs each for SECONDS (default 60) on a copy of its seed corpus, two at a time.
#   scripts/fuzz.sh [SECONDS]
# Any finding (a crash, a sanitizer report, a failed property) fails the script; the crashing
# input is left in build-fuzz/findings/NAME/. Prints the executions of every fuzzer.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
case "${1:-}" in
  -h|--help) sed -n '2,6s/^# \{0,1\}//p' "${BASH_SOURCE[0]}"; exit 0 ;;
  -*) echo "fuzz.sh: unknown option $1 (see fuzz.sh --help)" >&2; exit 2 ;;
esac
seconds="${1:-60}"
build="${ZAMTO_FUZZ_BUILD:-$root/build-fuzz}"
jobs="${ZAMTO_FUZZ_JOBS:-2}"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZAMTO_BUILD_FUZZERS=ON -DZAMTO_SANITIZE=address,undefined \
  -DZAMTO_BUILD_TESTS=OFF -DZAMTO_BUILD_BENCHMARKS=OFF >/dev/null
mapfile -t fuzzers < <(grep -v '^$' "$build/fuzzers.txt")
cmake --build "$build" -j "${ZAMTO_JOBS:-$(nproc)}" --target "${fuzzers[@]/%/_fuzz}"

# libFuzzer's driver puts the C++ runtime ahead of the shared ASan runtime in the programs'
# needed list; neither defines the allocator, so ASan's still serves every call.
export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1:verify_asan_link_order=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

# One fuzzer: a fresh copy of its seeds, its findings kept apart, its log beside them.
run_one() {
  local name="$1" work="$build/fuzz-run/$1"
  rm -rf "$work" && mkdir -p "$work/corpus" "$build/findings/$name"
  cp -r "$root/fuzz/$name/corpus/." "$work/corpus/"
  if "$build/fuzz/$name/${name}_fuzz" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
       -artifact_prefix="$build/findings/$name/" "$work/corpus" >"$work/log" 2>&1; then
    echo "ok" >"$work/result"
  else
    echo "FAILED" >"$work/result"
  fi
}

running=0
for name in "${fuzzers[@]}"; do
  run_one "$name" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then wait -n || true; running=$((running - 1)); fi
done
wait

failed=0
for name in "${fuzzers[@]}"; do
  work="$build/fuzz-run/$name"
  execs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -1)"
  printf '%-16s %-6s %s executions\n' "$name" "$(cat "$work/result")" "${execs:-?}"
  if [ "$(cat "$work/result")" != ok ]; then
    failed=1
    tail -40 "$work/log"
  fi
done
exit "$failed"
