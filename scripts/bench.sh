#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them all, then writes a short report: every figure
# beside its floor from the same runs, as a table (report.md) and a chart (ratios.svg).
#   scripts/bench.sh [BUILD_DIR [OUT_DIR]]     (defaults: build-bench/, BUILD_DIR/report/)
# ZAMTO_BENCH_ROUNDS: how many times each program runs (default 5); the report gives medians.
# ZAMTO_BENCH_BASELINE: a build folder with the same benchmarks built from another tree; its
# programs run in every round too, right after this tree's, and the report shows both.
# ZAMTO_JOBS caps the parallel build jobs. Never run by the tests or CI: on a shared machine,
# figures move with its load, which is why the rounds interleave and the report keeps medians.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
case "${1:-}" in
  -h|--help) sed -n '2,9s/^# \{0,1\}//p' "${BASH_SOURCE[0]}"; exit 0 ;;
  -*) echo "bench.sh: unknown option $1 (see bench.sh --help)" >&2; exit 2 ;;
esac
build="${1:-$root/build-bench}"
out="${2:-$build/report}"
rounds="${ZAMTO_BENCH_ROUNDS:-5}"
baseline="${ZAMTO_BENCH_BASELINE:-}"
jobs="${ZAMTO_JOBS:-$(nproc)}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZAMTO_BUILD_TESTS=OFF \
  -DZAMTO_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j "$jobs"

programs=(timer/bench_timer mem/bench_mem msg_queue/bench_msg_queue)
mkdir -p "$out/runs"
rm -f "$out"/runs/*.json

run_set() {  # run_set BUILD TAG ROUND
  local program
  for program in "${programs[@]}"; do
    echo "round $3: $2 ${program##*/}" >&2
    "$1/bench/$program" --benchmark_min_time=0.2 \
      --benchmark_out="$out/runs/$2-$3-${program##*/}.json" --benchmark_out_format=json \
      >/dev/null 2>"$out/runs/$2-$3-${program##*/}.log"
  done
}

for round in $(seq 1 "$rounds"); do
  run_set "$build" run "$round"
  if [ -n "$baseline" ]; then run_set "$baseline" baseline "$round"; fi
done

args=(--runs "$out"/runs/run-*.json)
if [ -n "$baseline" ]; then args+=(--baseline "$out"/runs/baseline-*.json); fi
"$build/bench/report/bench_report" "$out" "$rounds" "${args[@]}"
