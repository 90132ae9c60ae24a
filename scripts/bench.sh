#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them all, then writes a short report: every figure
# beside its floor from the same runs, as a table (report.md) and a chart (ratios.svg).
#   scripts/bench.sh [BUILD_DIR [OUT_DIR]]     (defaults: build-bench/, BUILD_DIR/report/)
# ZAMTO_BENCH_ROUNDS: how many times each program runs (default 5); ZAMTO_BENCH_REPETITIONS:
# repetitions of each benchmark within a run (default 3), run in random order, so that a
# figure and its floor alternate; the report gives medians and the spread over all of them.
# ZAMTO_BENCH_CPUS: the CPUs every program is pinned to (a taskset list; default the last four
# this shell may use); an exchange puts its two sides on the first two. Without pinning the
# script measures nothing: a ratio across unpinned runs moves with placement, not with the code.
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
repetitions="${ZAMTO_BENCH_REPETITIONS:-3}"
baseline="${ZAMTO_BENCH_BASELINE:-}"
jobs="${ZAMTO_JOBS:-$(nproc)}"

mapfile -t allowed < <(taskset -pc $$ | sed 's/.*: //' | tr ',' '\n' |
  awk -F- '{ for (c = $1; c <= ($2 == "" ? $1 : $2); ++c) print c }')
default_cpus="$(printf '%s\n' "${allowed[@]}" | tail -n 4 | paste -sd, -)"
cpus="${ZAMTO_BENCH_CPUS:-$default_cpus}"
if ! taskset -c "$cpus" true 2>/dev/null || [ "$(taskset -c "$cpus" nproc)" -lt 2 ]; then
  echo "bench.sh: cannot pin to CPUs '$cpus' (two or more needed): no figures measured" >&2
  exit 1
fi
echo "bench.sh: pinned to CPUs $cpus" >&2

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZAMTO_BUILD_TESTS=OFF \
  -DZAMTO_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j "$jobs"

programs=(timer/bench_timer mem/bench_mem msg_queue/bench_msg_queue)
mkdir -p "$out/runs"
rm -f "$out"/runs/*.json

run_set() {  # run_set BUILD TAG ROUND
  local program launch
  for program in "${programs[@]}"; do
    echo "round $3: $2 ${program##*/}" >&2
    launch=()
    # The timers' wake-up requests reach a real alarm service, as on a device.
    if [ "${program##*/}" = bench_timer ]; then launch=("$1/tools/zamto-sandbox/zamto-sandbox" --); fi
    taskset -c "$cpus" "${launch[@]}" "$1/bench/$program" --benchmark_min_time=0.2 \
      --benchmark_repetitions="$repetitions" --benchmark_enable_random_interleaving=true \
      --benchmark_out="$out/runs/$2-$3-${program##*/}.json" --benchmark_out_format=json \
      >/dev/null 2>"$out/runs/$2-$3-${program##*/}.log"
  done
}

for round in $(seq 1 "$rounds"); do
  run_set "$build" run "$round"
  if [ -n "$baseline" ]; then run_set "$baseline" baseline "$round"; fi
done

args=(--cpus "$cpus" --runs "$out"/runs/run-*.json)
if [ -n "$baseline" ]; then args+=(--baseline "$out"/runs/baseline-*.json); fi
"$build/bench/report/bench_report" "$out" "$rounds" "${args[@]}"
